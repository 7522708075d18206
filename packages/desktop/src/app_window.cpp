#include "app_window.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <set>

#include "app_config.h"
#include "download_target.h"
#include "failure_report.h"
#include "gpu_rendering.h"

namespace fs = std::filesystem;

namespace tully {
namespace {

struct WindowState {
  AssetStore* assets;
  std::function<void()> on_close;
};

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

}  // namespace

void create_app_window(AssetStore& assets, std::function<void()> on_close) {
  auto* state = new WindowState{&assets, std::move(on_close)};  // lives as long as the window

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
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), state);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), config::kEntryUrl);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
}

void show_failure_dialog(const std::string& text) {
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), kFailureDialogTitle);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace tully
