#include "app_window.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <string_view>

#include "app_config.h"
#include "download_target.h"
#include "failure_report.h"
#include "gpu_rendering.h"
#include "link_policy.h"

namespace fs = std::filesystem;

namespace tully {
namespace {

struct WindowState {
  AssetStore* assets;
  const LinkOrigins* links;
  std::function<void()> on_close;
};

// Marks the web views of app windows (their link rules differ from the main view's).
constexpr const char* kAppWindowKey = "tully-app-window";
constexpr int kAppWindowWidth = 1024;
constexpr int kAppWindowHeight = 768;

void finish_with_error(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The request's path as sent, still percent-encoded: the store's lookup decodes it itself.
std::string encoded_path(const char* uri) {
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  if (parsed == nullptr) return "/";
  std::string path = g_uri_get_path(parsed);
  g_uri_unref(parsed);
  return path;
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* assets = static_cast<AssetStore*>(data);
  auto served = assets->serve(encoded_path(webkit_uri_scheme_request_get_uri(request)));
  if (!served) return finish_with_error(request, served.error().message);
  const AssetResponse& asset = served.value();

  // WebKit does not decode Content-Encoding on a custom scheme, so the body goes out decompressed; the GBytes
  // keeps the cached body alive for as long as WebKit reads it.
  auto* keep_alive = new std::shared_ptr<const std::string>(asset.body);
  GBytes* bytes = g_bytes_new_with_free_func(
      asset.body->data(), asset.body->size(),
      [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); }, keep_alive);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, asset.body->size());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, std::string(asset.content_type).c_str());
  if (asset.content_security_policy) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", asset.content_security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

fs::path downloads_folder() {
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return special != nullptr ? fs::path(special) : fs::path(g_get_home_dir()) / "Downloads";
}

gboolean choose_download_destination(WebKitDownload* download, gchar* suggested_name, gpointer) {
  // Names handed out this session: a download still in progress may not have created its file yet.
  static std::set<fs::path> claimed;
  fs::path folder = downloads_folder();
  std::error_code ec;
  fs::create_directories(folder, ec);
  fs::path target = unique_download_path(folder, suggested_name != nullptr ? suggested_name : "", [](const fs::path& p) {
    return claimed.count(p) > 0 || fs::exists(fs::symlink_status(p));
  });
  claimed.insert(target);
  gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(choose_download_destination), nullptr);
}

// Voice features record from the microphone; nothing in the client uses the camera or any other permission.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_audio_device(media) &&
        !webkit_user_media_permission_is_for_video_device(media)) {
      webkit_permission_request_allow(request);
      return TRUE;
    }
  }
  webkit_permission_request_deny(request);
  return TRUE;
}

// --- links ------------------------------------------------------------------------------------------------------

LinkView view_kind(WebKitWebView* view) {
  return g_object_get_data(G_OBJECT(view), kAppWindowKey) != nullptr ? LinkView::app_window : LinkView::main;
}

LinkAction decide_link(WebKitWebView* view, const WindowState& state, const char* uri, LinkTrigger trigger) {
  return link_policy(uri != nullptr ? uri : "", {view_kind(view), trigger, state.links->stack_port});
}

void log_refused(const char* uri) {
  std::cerr << "Refused to open " << url_for_log(uri != nullptr ? uri : "") << std::endl;
}

// The system's default handler for http(s): GIO's (or the desktop portal's, in a sandbox).
void open_in_browser(WebKitWebView* view, const char* uri) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GError* error = nullptr;
  if (!gtk_show_uri_on_window(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr, uri, GDK_CURRENT_TIME,
                              &error)) {
    std::cerr << "Could not open " << url_for_log(uri) << " in the browser: " << error->message << std::endl;
    g_error_free(error);
  }
}

void connect_view_signals(WebKitWebView* view, WindowState* state);

// A second window for one of the app's own resources. Its view is related to the asking one: same web process,
// session and settings, so the page's blob: URLs resolve there and the stack sees the same site data. A view
// handed to WebKit from on_create is shown when WebKit says it is ready; one the host loads itself, at once.
enum class Shown { now, when_ready };
WebKitWebView* open_app_window(WebKitWebView* related, WindowState* state, Shown shown) {
  GtkWidget* view = webkit_web_view_new_with_related_view(related);
  g_object_set_data(G_OBJECT(view), kAppWindowKey, GINT_TO_POINTER(1));
  connect_view_signals(WEBKIT_WEB_VIEW(view), state);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_icon_name(GTK_WINDOW(window), config::kApplicationId);
  gtk_window_set_default_size(GTK_WINDOW(window), kAppWindowWidth, kAppWindowHeight);
  gtk_container_add(GTK_CONTAINER(window), view);
  // The title follows the page's, else the address it shows (without its query).
  auto show_title = +[](WebKitWebView* view, GParamSpec*, gpointer window) {
    const char* title = webkit_web_view_get_title(view);
    const char* uri = webkit_web_view_get_uri(view);
    std::string text = title != nullptr && *title != '\0' ? title : url_for_log(uri != nullptr ? uri : "");
    gtk_window_set_title(GTK_WINDOW(window), text.c_str());
  };
  g_signal_connect(view, "notify::title", G_CALLBACK(show_title), window);
  g_signal_connect(view, "notify::uri", G_CALLBACK(show_title), window);
  // window.close() from its page closes it.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer window) {
    gtk_widget_destroy(GTK_WIDGET(window));
  }), window);
  if (shown == Shown::now) {
    gtk_widget_show_all(window);
  } else {
    g_signal_connect(view, "ready-to-show", G_CALLBACK(+[](WebKitWebView*, gpointer window) {
      gtk_widget_show_all(GTK_WIDGET(window));
    }), window);
  }
  return WEBKIT_WEB_VIEW(view);
}

// Navigations and new-window requests (target="_blank"; window.open() goes straight to on_create), and the main
// view's responses.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // The main view displays nothing but the asset origin. A blob: navigation it allowed (see link_policy) that
    // turns out not to be a download opens in an app window instead.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (view_kind(view) != LinkView::main || !webkit_response_policy_decision_is_main_frame_main_resource(response))
      return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (is_asset_origin_url(uri != nullptr ? uri : "")) return FALSE;
    webkit_policy_decision_ignore(decision);
    if (decide_link(view, *state, uri, LinkTrigger::new_window) == LinkAction::open_in_app_window) {
      webkit_web_view_load_uri(open_app_window(view, state, Shown::now), uri);
    } else {
      log_refused(uri);
    }
    return TRUE;
  }

  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  switch (decide_link(view, *state, uri, new_window ? LinkTrigger::new_window : LinkTrigger::navigation)) {
    case LinkAction::allow_in_place:
      if (!new_window) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
        webkit_web_view_load_uri(view, uri);
      }
      break;
    case LinkAction::open_in_app_window:
      if (new_window) {
        webkit_policy_decision_use(decision);  // WebKit asks on_create for the new view
      } else {
        webkit_policy_decision_ignore(decision);
        webkit_web_view_load_uri(open_app_window(view, state, Shown::now), uri);
      }
      break;
    case LinkAction::open_in_browser:
      webkit_policy_decision_ignore(decision);
      open_in_browser(view, uri);
      break;
    case LinkAction::refuse:
      webkit_policy_decision_ignore(decision);
      log_refused(uri);
      break;
  }
  return TRUE;
}

// A new browsing context: window.open(), or a target="_blank" link on_decide_policy let through. Returns the view
// WebKit loads the request into, or null when it opens nowhere in this process.
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  switch (decide_link(view, *state, uri, LinkTrigger::new_window)) {
    case LinkAction::open_in_app_window:
      return GTK_WIDGET(open_app_window(view, state, Shown::when_ready));
    case LinkAction::allow_in_place:
      webkit_web_view_load_uri(view, uri);
      break;
    case LinkAction::open_in_browser:
      open_in_browser(view, uri);
      break;
    case LinkAction::refuse:
      log_refused(uri);
      break;
  }
  return nullptr;
}

void connect_view_signals(WebKitWebView* view, WindowState* state) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), state);
  g_signal_connect(view, "create", G_CALLBACK(on_create), state);
}

WebKitWebContext* create_web_context(AssetStore& assets) {
  // Persistent website data (cookies, local storage) lives under $XDG_DATA_HOME/<application id>.
  fs::path data_dir = fs::path(g_get_user_data_dir()) / config::kApplicationId;
  fs::path cache_dir = fs::path(g_get_user_cache_dir()) / config::kApplicationId;
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                               (data_dir / "cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_object_unref(data);

  webkit_web_context_register_uri_scheme(context, config::kAssetScheme, serve_asset, &assets, nullptr);
  // A secure origin is what lets the page use the microphone and the clipboard; CORS-enabled lets it load its
  // own module scripts.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, config::kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config::kAssetScheme);

  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
  return context;
}

GtkWidget* create_web_view(WebKitWebContext* context) {
  GtkWidget* view = webkit_web_view_new_with_context(context);
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  // Off by default in WebKitGTK; getUserMedia and clipboard writes from the page need them.
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  if (!has_gpu_render_node())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  // window.print() needs nothing here: the view's default print handler opens the GTK print dialog.
  return view;
}

gboolean on_destroy(GtkWidget*, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  state->on_close();
  return FALSE;
}

// --- closing ----------------------------------------------------------------------------------------------------
//
// Workaround: the page stores unsaved typing asynchronously, and WebKitGTK has no way to wait for a page before a
// window goes. So a close first asks the page to leave: the view navigates to about:blank, which runs the page's
// beforeunload. While the page objects (its beforeunload is still flushing a save) the host answers its prompt "stay"
// without showing it and asks again 100 ms later; once the page lets the navigation commit, nothing is left unsaved
// and the window goes. After 5 s of objections (the stack unreachable, or the save refused) the user decides.
//
// webkit_web_view_try_close is not used: when the web process does not answer within a few tens of milliseconds
// (busy with the last keystrokes on a loaded machine) WebKit closes the page without waiting for its beforeunload,
// and the objection arrives after the window is gone. A navigation waits for the page's answer. This uses only
// standard page events: the host still sends the page nothing. It can go if WebKit ever lets the host await the
// page's pending work on close.

constexpr guint kCloseRetryMs = 100;
constexpr gint64 kCloseGiveUpUs = 5 * G_USEC_PER_SEC;
constexpr const char* kUnsavedQuestion = "Some changes could not be saved. Close anyway?";
constexpr const char* kLeavePageUrl = "about:blank";

struct CloseFlush {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool closing = false;    // a close was asked and is not settled
  bool answered = true;    // the page has answered the last request to leave
  bool closed = false;     // the window is being destroyed
  GtkWidget* question = nullptr;  // the "Close anyway?" dialog, while shown
  gint64 started_us = 0;
  gint64 objected_us = 0;  // when the page last objected
  guint retry_source = 0;
};

void stop_retrying(CloseFlush* flush) {
  if (flush->retry_source != 0) g_source_remove(flush->retry_source);
  flush->retry_source = 0;
}

void destroy_window(CloseFlush* flush) {
  if (flush->closed) return;
  flush->closed = true;
  stop_retrying(flush);
  if (flush->question != nullptr) gtk_widget_destroy(flush->question);
  flush->question = nullptr;
  gtk_widget_destroy(flush->window);  // "destroy" runs the exit path
}

void ask_page_to_leave(CloseFlush* flush) {
  flush->answered = false;
  webkit_web_view_load_uri(flush->view, kLeavePageUrl);
}

void ask_close_anyway(CloseFlush* flush) {
  stop_retrying(flush);
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(flush->window), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                             GTK_BUTTONS_NONE, "%s", kUnsavedQuestion);
  flush->question = dialog;
  gtk_window_set_title(GTK_WINDOW(dialog), config::kWindowTitle);
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Keep open", GTK_RESPONSE_CANCEL, "Close", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
    auto* flush = static_cast<CloseFlush*>(data);
    flush->question = nullptr;
    gtk_widget_destroy(GTK_WIDGET(dialog));
    flush->closing = false;
    if (response == GTK_RESPONSE_ACCEPT) return destroy_window(flush);
    // Keep open: a request to leave still on its way must not blank the page.
    if (!flush->answered) webkit_web_view_stop_loading(flush->view);
  }), flush);
  gtk_widget_show_all(dialog);
}

// Every 100 ms while closing: ask again once the page has answered the last request (a page busy with a save is not
// sent a pile of them), and hand over to the user after 5 s.
gboolean retry_close(gpointer data) {
  auto* flush = static_cast<CloseFlush*>(data);
  gint64 now = g_get_monotonic_time();
  if (now - flush->started_us >= kCloseGiveUpUs) {
    flush->retry_source = 0;
    ask_close_anyway(flush);
    return G_SOURCE_REMOVE;
  }
  if (flush->answered && now - flush->objected_us >= kCloseRetryMs * 1000) ask_page_to_leave(flush);
  return G_SOURCE_CONTINUE;
}

// The window manager's close: keep the window and ask the page. A page that never answers is covered by the same
// timer, which also ends in the question.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* flush = static_cast<CloseFlush*>(data);
  if (flush->closing || flush->question != nullptr || flush->closed) return TRUE;
  flush->closing = true;
  flush->started_us = g_get_monotonic_time();
  flush->objected_us = 0;
  ask_page_to_leave(flush);
  flush->retry_source = g_timeout_add(kCloseRetryMs, retry_close, flush);
  return TRUE;
}

// The page let the request to leave through: everything it had is stored. (Also when the user has just chosen "Keep
// open" but the page agreed first: there is nothing left to keep.)
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* flush = static_cast<CloseFlush*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  if (event != WEBKIT_LOAD_COMMITTED || uri == nullptr || std::string_view(uri) != kLeavePageUrl) return;
  if (flush->closing) destroy_window(flush);
}

// The request to leave was refused or replaced without the page's prompt: ask again at the next tick.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer data) {
  auto* flush = static_cast<CloseFlush*>(data);
  if (flush->closing && uri != nullptr && std::string_view(uri) == kLeavePageUrl) flush->answered = true;
  return FALSE;
}

// window.close() from the page.
void on_view_close(WebKitWebView*, gpointer data) { destroy_window(static_cast<CloseFlush*>(data)); }

// The page objects while a close is being asked: stay, silently; the timer asks again. Other prompts (and an
// objection outside a close) get WebKit's own handling.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* flush = static_cast<CloseFlush*>(data);
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
  if (!flush->closing && flush->question == nullptr) return FALSE;
  webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
  flush->answered = true;
  flush->objected_us = g_get_monotonic_time();
  return TRUE;
}

void connect_close_flush(GtkWidget* window, WebKitWebView* view) {
  auto* flush = new CloseFlush{window, view};  // lives as long as the process, like the window's state
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), flush);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
    auto* flush = static_cast<CloseFlush*>(data);
    flush->closed = true;
    stop_retrying(flush);
  }), flush);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), flush);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), flush);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), flush);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), flush);
}

}  // namespace

void create_app_window(AssetStore& assets, const LinkOrigins& links, std::function<void()> on_close) {
  auto* state = new WindowState{&assets, &links, std::move(on_close)};  // lives as long as the process

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), config::kWindowTitle);
  gtk_window_set_role(GTK_WINDOW(window), config::kWindowLabel);
  gtk_widget_set_name(window, config::kWindowLabel);
  gtk_window_set_icon_name(GTK_WINDOW(window), config::kApplicationId);
  gtk_window_set_default_size(GTK_WINDOW(window), config::kWindowWidth, config::kWindowHeight);
  GdkGeometry minimum{};
  minimum.min_width = config::kWindowMinWidth;
  minimum.min_height = config::kWindowMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &minimum, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);

  WebKitWebContext* context = create_web_context(assets);
  GtkWidget* view = create_web_view(context);
  g_object_unref(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  connect_view_signals(WEBKIT_WEB_VIEW(view), state);
  connect_close_flush(window, WEBKIT_WEB_VIEW(view));
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), state);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), config::kEntryUrl);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
}

namespace {
GtkWidget* shown_failure_dialog = nullptr;
}  // namespace

void dismiss_failure_dialog() {
  if (shown_failure_dialog != nullptr) gtk_dialog_response(GTK_DIALOG(shown_failure_dialog), GTK_RESPONSE_DELETE_EVENT);
}

void show_failure_dialog(const std::string& text) {
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), kFailureDialogTitle);
  shown_failure_dialog = dialog;
  gtk_dialog_run(GTK_DIALOG(dialog));
  shown_failure_dialog = nullptr;
  gtk_widget_destroy(dialog);
}

}  // namespace tully
