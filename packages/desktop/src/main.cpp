// The desktop host: builds the application, opens the window, brings the local service stack up, runs the event
// loop, and stops the stack it started when the application exits. It reads no command line.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <iostream>

#include "app_window.h"
#include "asset_store.h"
#include "failure_report.h"
#include "process_manager.h"
#include "startup_sequence.h"

namespace {

struct Application {
  tully::ProcessManager children;
  tully::AssetStore assets{tully::embedded_assets()};
  tully::LinkOrigins links;
};

// The exit request, whoever makes it: the stack this host started is stopped, then the event loop ends.
void request_exit(Application& app) {
  app.children.shutdown();
  if (gtk_main_level() > 0) gtk_main_quit();  // not running yet while a builder failure is shown
}

// SIGTERM (a session logout, `kill`), SIGINT (Ctrl-C) and SIGHUP (the terminal went away) ask the application to
// exit, as closing its window does: the stack is stopped and the event loop ends; a failure dialog on screen is
// dismissed. Windows are not destroyed here: a modal dialog WebKit runs (printing) owns its window until its own
// loop returns. The request is handled by the event loop, so one that arrives while the start-up waits for the
// stack's port is acted on when that wait ends; a host killed outright takes its stack along through the
// parent-death signal.
gboolean on_exit_signal(gpointer data) {
  auto& app = *static_cast<Application*>(data);
  request_exit(app);
  tully::dismiss_failure_dialog();
  return G_SOURCE_CONTINUE;
}

[[noreturn]] void exit_after_startup_failure(Application& app, const std::string& error) {
  std::string dialog_text = tully::report_failure("startup failure", tully::startup_failure_message(error));
  tully::show_failure_dialog(dialog_text);
  std::cerr << "Failed to setup app: error encountered during setup hook: " << error << std::endl;
  // A workspace stack that never opened its ports is still tracked: it is stopped here, as at any exit.
  app.children.shutdown();
  std::cout.flush();
  // _exit: the web view's threads are mid-flight and must not run their exit handlers.
  _exit(1);
}

// The application is ready: the first thing the event loop does, before any event is dispatched.
gboolean on_ready(gpointer data) {
  auto& app = *static_cast<Application*>(data);
  tully::create_app_window(app.assets, app.links, [&app] {
    request_exit(app);  // the main window was closed
  });
  auto started = tully::run_startup_sequence(app.children, {TULLY_BUILD_OUTPUT_DIR, TULLY_BUILD_SOURCE_DIR});
  if (!started) exit_after_startup_failure(app, started.error().message);
  app.links.stack_port = started.value().port;
  return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
  Application app;  // the child slot exists, empty, before anything else
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, on_exit_signal, &app);

  std::optional<std::string> build_error;
  if (!gtk_init_check(nullptr, nullptr)) build_error = "cannot open the display";
  else if (tully::find_asset(app.assets.entries(), "/") == nullptr) build_error = "the asset store has no entry document";
  if (build_error) {
    std::string dialog_text =
        tully::report_failure("builder failure", tully::builder_failure_message(*build_error));
    // Without a display there is no dialog to show; standard error and the log already hold the report.
    if (gdk_display_get_default() != nullptr) tully::show_failure_dialog(dialog_text);
    return 0;
  }

  g_idle_add_full(G_PRIORITY_HIGH, on_ready, &app, nullptr);
  gtk_main();
  app.children.shutdown();  // exit: the slot is already empty after the exit request
  return 0;
}
