// A private X server (Xvfb) for the real-window tests, and the few things the tests do with its windows.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tully::testing {

class X11Session {
 public:
  X11Session();  // starts Xvfb on a free display and a session bus; check ok() before use
  ~X11Session();
  X11Session(const X11Session&) = delete;
  X11Session& operator=(const X11Session&) = delete;

  bool ok() const { return display_ != nullptr; }
  const std::string& display_name() const { return name_; }
  const std::string& bus_address() const { return bus_address_; }  // for DBUS_SESSION_BUS_ADDRESS

  // The top-level window whose title is exactly `title`, if one is mapped.
  std::optional<Window> find_window(const std::string& title);
  // Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW).
  void request_close(Window window);
  // Distinct pixel colours inside the window, read from the screen: 1 for a blank window.
  std::size_t distinct_colours(Window window);
  // Saves the whole screen as PNG (ImageMagick's import); a failure only loses the picture.
  void save_screenshot(const std::filesystem::path& png);

 private:
  pid_t server_ = -1;
  pid_t bus_ = -1;
  std::string bus_address_;
  std::string name_;
  Display* display_ = nullptr;
};

}  // namespace tully::testing
