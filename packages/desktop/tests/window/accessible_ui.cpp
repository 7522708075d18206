#include "accessible_ui.h"

#include <cstdlib>
#include <functional>
#include <thread>

namespace tully::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::string text_of(gchar* owned) {
  std::string text = owned ? owned : "";
  g_free(owned);
  return text;
}

// Depth-first over the subtree; `visit` returns true to stop. Web pages nest deeply but not this deep.
bool walk(AtspiAccessible* node, int depth, const std::function<bool(AtspiAccessible*)>& visit) {
  if (node == nullptr || depth > 80) return false;
  if (visit(node)) return true;
  int count = atspi_accessible_get_child_count(node, nullptr);
  for (int i = 0; i < count; ++i) {
    AccessibleNode child(atspi_accessible_get_child_at_index(node, i, nullptr));
    if (child && walk(child.get(), depth + 1, visit)) return true;
  }
  return false;
}

int run(const std::string& display, const std::string& command) {
  return std::system(("DISPLAY=" + display + " " + command + " >/dev/null 2>&1").c_str());
}

// The text reaches the shell only inside single quotes, each quote in it closed and escaped.
std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

AccessibleUi::AccessibleUi(std::string application, std::string display)
    : application_(std::move(application)), display_(std::move(display)) {
  atspi_init();
}

AccessibleNode AccessibleUi::application_node() {
  AccessibleNode desktop(atspi_get_desktop(0));
  int count = desktop ? atspi_accessible_get_child_count(desktop.get(), nullptr) : 0;
  for (int i = 0; i < count; ++i) {
    AccessibleNode app(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
    if (app && text_of(atspi_accessible_get_name(app.get(), nullptr)) == application_) return app;
  }
  return {};
}

AccessibleNode AccessibleUi::wait_for(AtspiRole role, const std::string& name, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  do {
    AccessibleNode found;
    if (auto app = application_node()) {
      walk(app.get(), 0, [&](AtspiAccessible* node) {
        if (atspi_accessible_get_role(node, nullptr) != role) return false;
        if (text_of(atspi_accessible_get_name(node, nullptr)) != name) return false;
        found.reset(static_cast<AtspiAccessible*>(g_object_ref(node)));
        return true;
      });
    }
    if (found) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  } while (Clock::now() < deadline);
  return {};
}

bool AccessibleUi::shows(AtspiRole role, const std::string& name) {
  return wait_for(role, name, std::chrono::milliseconds(0)) != nullptr;
}

std::vector<std::string> AccessibleUi::names() {
  std::vector<std::string> all;
  if (auto app = application_node()) {
    walk(app.get(), 0, [&](AtspiAccessible* node) {
      if (auto name = text_of(atspi_accessible_get_name(node, nullptr)); !name.empty()) all.push_back(name);
      return false;
    });
  }
  return all;
}

bool AccessibleUi::activate(AccessibleNode& node) {
  AtspiAction* action = atspi_accessible_get_action_iface(node.get());
  if (action == nullptr) return false;
  bool done = atspi_action_get_n_actions(action, nullptr) > 0 && atspi_action_do_action(action, 0, nullptr);
  g_object_unref(action);
  return done;
}

// What a text field holds now; a password field answers with one bullet per character.
std::string field_text(AtspiAccessible* node) {
  AtspiText* text = atspi_accessible_get_text_iface(node);
  if (text == nullptr) return {};
  std::string content = text_of(atspi_text_get_text(text, 0, -1, nullptr));
  g_object_unref(text);
  return content;
}

void AccessibleUi::type(const std::string& text) {
  run(display_, "xdotool type --delay 40 -- " + shell_quoted(text));
}

// A text field's content as typed: an editable element (a rich-text editor) reports its paragraphs' line ends after
// the text and may hold a no-break space where a space was typed.
std::string as_typed(std::string text) {
  for (std::size_t at = text.find("\xC2\xA0"); at != std::string::npos; at = text.find("\xC2\xA0", at))
    text.replace(at, 2, " ");
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::size_t characters(const std::string& utf8) {
  std::size_t count = 0;
  for (unsigned char c : utf8) count += (c & 0xC0) != 0x80;
  return count;
}

bool AccessibleUi::type_into(AccessibleNode& node, const std::string& text) {
  AtspiComponent* component = atspi_accessible_get_component_iface(node.get());
  if (component == nullptr) return false;
  AtspiRect* box = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
  std::string x = std::to_string(box ? box->x + box->width / 2 : 0), y = std::to_string(box ? box->y + box->height / 2 : 0);
  g_free(box);
  bool password = atspi_accessible_get_role(node.get(), nullptr) == ATSPI_ROLE_PASSWORD_TEXT;
  auto typed = [&] {
    std::string now = field_text(node.get());
    return password ? characters(now) == characters(text) : as_typed(now) == text;
  };
  // Synthetic keys are occasionally dropped while the page re-renders: type again until the field holds the text.
  for (int attempt = 0; attempt < 3; ++attempt) {
    atspi_component_grab_focus(component, nullptr);
    // Without a window manager the keyboard follows the pointer: keep it over the field while typing.
    run(display_, "xdotool mousemove " + x + " " + y);
    run(display_, "xdotool key --clearmodifiers ctrl+a BackSpace");
    type(text);
    // A busy page takes a while to handle the keys xdotool has already sent: give it time before typing again.
    for (int wait = 0; wait < 50 && !typed(); ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (typed()) break;
  }
  g_object_unref(component);
  return typed();
}

}  // namespace tully::testing
