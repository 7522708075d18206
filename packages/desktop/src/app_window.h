// The one application window: a GTK window holding a web view that shows the client from the asset store.
#pragma once

#include <functional>
#include <string>

#include "asset_store.h"

namespace tully {

// Creates, shows and centres the window "main" and starts loading the entry document. on_close runs when the
// window is closed (the application's exit request).
void create_app_window(AssetStore& assets, std::function<void()> on_close);

// A modal error dialog without a parent window, titled "TullyForge failed to start"; returns once dismissed.
void show_failure_dialog(const std::string& text);

}  // namespace tully
