// The application's windows: the main window holding a web view that shows the client from the asset store, and
// the app windows it opens for the app's own resources (blob: URLs, the stack's files).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "asset_store.h"

namespace tully {

// What the windows know of the app's own origins when they decide where a link opens (see link_policy).
struct LinkOrigins {
  std::optional<std::uint16_t> stack_port;  // set once the stack is up
};

// Creates, shows and centres the window "main" and starts loading the entry document. on_close runs when the
// window is closed (the application's exit request). assets and links must outlive the window.
void create_app_window(AssetStore& assets, const LinkOrigins& links, std::function<void()> on_close);

// Ends a failure dialog that is being shown (show_failure_dialog returns), as dismissing it would.
void dismiss_failure_dialog();

// A modal error dialog without a parent window, titled "TullyForge failed to start"; returns once dismissed.
void show_failure_dialog(const std::string& text);

}  // namespace tully
