// Drives a running application the way assistive technology does: through its accessibility tree (AT-SPI), by
// role and accessible name, with keyboard input from the X test extension. The web view exposes the page's
// elements there, so a test reads and clicks what a user sees, by the names the page gives them.
#pragma once

#include <atspi/atspi.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tully::testing {

struct AccessibleUnref {
  void operator()(AtspiAccessible* node) const { g_object_unref(node); }
};
using AccessibleNode = std::unique_ptr<AtspiAccessible, AccessibleUnref>;

class AccessibleUi {
 public:
  // Connects to the accessibility bus of the session in DBUS_SESSION_BUS_ADDRESS; `application` is the name the
  // program registers (its executable's name). D-Bus keeps the first session bus a process connected to, so only
  // one test per process can drive a window this way (CTest runs each test in its own process).
  explicit AccessibleUi(std::string application, std::string display);

  // The first element with this role and exact name, waiting for it to appear; empty after `limit`.
  AccessibleNode wait_for(AtspiRole role, const std::string& name, std::chrono::milliseconds limit);
  // True when an element with this role and name is shown now.
  bool shows(AtspiRole role, const std::string& name);
  // Every accessible name in the window, in tree order: for failure messages.
  std::vector<std::string> names();

  // Runs the element's first action (press, click or jump).
  bool activate(AccessibleNode& node);
  // Focuses a text field, selects what it holds and types `text` over it.
  bool type_into(AccessibleNode& node, const std::string& text);
  // Types `text` where the keyboard focus is now, once, without reading anything back.
  void type(const std::string& text);

 private:
  AccessibleNode application_node();

  std::string application_;
  std::string display_;
};

}  // namespace tully::testing
