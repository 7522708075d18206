// Where a link the page follows is opened: the rule the window applies to every navigation and new-window request,
// as a plain function of the URL and who asked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tully {

enum class LinkAction {
  allow_in_place,      // the asking view loads it
  open_in_browser,     // the system's default browser; the view stays where it is
  open_in_app_window,  // a second host window sharing the page's session (blob: URLs, the stack's files)
  refuse,              // nothing opens; the view stays where it is
};

enum class LinkView {
  main,        // the window showing the client: it never leaves the asset origin
  app_window,  // a second window showing one of the app's own resources
};

enum class LinkTrigger {
  navigation,  // the view itself would go there (a link without a target, location.href)
  new_window,  // target="_blank", window.open()
};

struct LinkContext {
  LinkView view = LinkView::main;
  LinkTrigger trigger = LinkTrigger::navigation;
  std::optional<std::uint16_t> stack_port;  // the local stack's port, once it is known
};

// http/https outside the app → the browser; the asset origin → the main view; a blob: URL made by the page or an
// http URL of the local stack → an app window (in place inside one); anything else (file:, javascript:, data:,
// other schemes, the asset origin's https form, malformed URLs) → refused. about:blank and about:srcdoc, where frames
// start, are allowed as navigations.
LinkAction link_policy(std::string_view url, const LinkContext& context);

// True only for the asset origin (tullyforge://localhost/…): what the main view may display.
bool is_asset_origin_url(std::string_view url);

// The URL as the log may show it: scheme, host, port and path of a hierarchical URL (no user info, query or
// fragment), only the scheme of any other (a javascript: or data: URL is all payload); at most 200 characters.
std::string url_for_log(std::string_view url);

const char* to_string(LinkAction action);

}  // namespace tully
