#include "link_policy.h"

#include <algorithm>
#include <cctype>

#include "app_config.h"

namespace tully {
namespace {

std::string lowercase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

// A URL split the way this policy needs it. Hierarchical URLs (scheme://authority…) get host and port; the rest
// keep only the scheme and what follows the colon.
struct ParsedUrl {
  std::string scheme;  // lowercase
  bool hierarchical = false;
  std::string host;    // lowercase; IPv6 literals keep their brackets
  std::optional<std::uint16_t> port;
  std::string_view path;  // from the first "/" up to the query or fragment
  std::string_view rest;  // after "scheme:"
};

bool is_scheme(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
  });
}

bool is_host_character(unsigned char c) {
  return std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '~' || c == '%';
}

std::optional<ParsedUrl> parse_url(std::string_view url) {
  // WebKit hands over normalised URLs: a space or a control character means something is off.
  if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; })) return std::nullopt;
  auto colon = url.find(':');
  if (colon == std::string_view::npos || !is_scheme(url.substr(0, colon))) return std::nullopt;
  ParsedUrl parsed;
  parsed.scheme = lowercase(url.substr(0, colon));
  parsed.rest = url.substr(colon + 1);
  if (!parsed.rest.starts_with("//")) return parsed;

  parsed.hierarchical = true;
  std::string_view after = parsed.rest.substr(2);
  std::string_view authority = after.substr(0, after.find_first_of("/?#"));
  std::string_view tail = after.substr(authority.size());
  parsed.path = tail.substr(0, tail.find_first_of("?#"));
  // User info is no part of where the link goes: http://127.0.0.1:3000@example.com/ is example.com.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view port_text;
  if (authority.starts_with("[")) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    parsed.host = lowercase(authority.substr(0, close + 1));
    std::string_view after_host = authority.substr(close + 1);
    if (!after_host.empty()) {
      if (after_host[0] != ':') return std::nullopt;
      port_text = after_host.substr(1);
    }
  } else {
    auto port_colon = authority.find(':');
    std::string_view host = authority.substr(0, port_colon);
    if (!std::all_of(host.begin(), host.end(), is_host_character)) return std::nullopt;
    parsed.host = lowercase(host);
    if (port_colon != std::string_view::npos) port_text = authority.substr(port_colon + 1);
  }
  if (!port_text.empty()) {
    if (port_text.size() > 5 || !std::all_of(port_text.begin(), port_text.end(), [](unsigned char c) { return std::isdigit(c); })) return std::nullopt;
    unsigned long value = std::stoul(std::string(port_text));
    if (value > 65535) return std::nullopt;
    parsed.port = static_cast<std::uint16_t>(value);
  }
  return parsed;
}

bool is_http(const ParsedUrl& url) {
  return url.hierarchical && (url.scheme == "http" || url.scheme == "https") && !url.host.empty();
}

bool is_asset_origin(const ParsedUrl& url) {
  return url.hierarchical && url.scheme == config::kAssetScheme && url.host == "localhost" && !url.port;
}

bool is_loopback_name(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

// The stack speaks plain HTTP on a loopback address.
bool is_stack_url(const ParsedUrl& url, std::optional<std::uint16_t> stack_port) {
  return stack_port && url.scheme == "http" && is_loopback_name(url.host) && url.port.value_or(80) == *stack_port;
}

// https://tullyforge.localhost is the asset origin's form on platforms whose web view maps custom schemes to https;
// this host never serves it, and a browser would take it to whatever listens on port 443 of this machine.
bool is_asset_origin_https_form(const ParsedUrl& url) {
  return url.scheme == "https" && url.host == std::string(config::kAssetScheme) + ".localhost";
}

// A blob: URL carries the origin of the page that made it: blob:tullyforge://localhost/<uuid>.
bool is_page_blob(const ParsedUrl& url) {
  if (url.scheme != "blob") return false;
  auto inner = parse_url(url.rest);
  return inner && is_asset_origin(*inner);
}

}  // namespace

LinkAction link_policy(std::string_view text, const LinkContext& context) {
  auto url = parse_url(text);
  if (!url) return LinkAction::refuse;
  bool in_main = context.view == LinkView::main;

  // Where a frame starts; the page's content security policy keeps every frame on the asset origin, so a navigation
  // the view reports can be taken for the main frame's everywhere else.
  if (url->scheme == "about" && (url->rest == "blank" || url->rest == "srcdoc")) {
    return context.trigger == LinkTrigger::navigation ? LinkAction::allow_in_place : LinkAction::refuse;
  }
  if (is_asset_origin(*url)) return in_main ? LinkAction::allow_in_place : LinkAction::refuse;
  if (is_page_blob(*url) || (is_http(*url) && is_stack_url(*url, context.stack_port))) {
    if (!in_main) return LinkAction::allow_in_place;  // an app window never opens another one
    // A blob: navigation of the main view is how the page saves a download (<a download>): WebKit turns it into a
    // download only after it is allowed. One the view would display instead is stopped when its response arrives.
    bool is_download_candidate = url->scheme == "blob" && context.trigger == LinkTrigger::navigation;
    return is_download_candidate ? LinkAction::allow_in_place : LinkAction::open_in_app_window;
  }
  if (is_http(*url) && !is_asset_origin_https_form(*url)) return LinkAction::open_in_browser;
  return LinkAction::refuse;
}

bool is_asset_origin_url(std::string_view text) {
  auto url = parse_url(text);
  return url && is_asset_origin(*url);
}

std::string url_for_log(std::string_view text) {
  constexpr std::size_t kLimit = 200;
  auto url = parse_url(text);
  std::string shown;
  if (!url) {
    shown = "<malformed URL>";
  } else if (url->scheme == "blob") {
    shown = "blob:" + url_for_log(url->rest);
  } else if (!url->hierarchical) {
    shown = url->scheme + ":…";
  } else {
    shown = url->scheme + "://" + url->host;
    if (url->port) shown += ":" + std::to_string(*url->port);
    shown += url->path;
  }
  if (shown.size() > kLimit) shown = shown.substr(0, kLimit) + "…";
  return shown;
}

const char* to_string(LinkAction action) {
  switch (action) {
    case LinkAction::allow_in_place: return "allow in place";
    case LinkAction::open_in_browser: return "open in browser";
    case LinkAction::open_in_app_window: return "open in app window";
    case LinkAction::refuse: return "refuse";
  }
  return "?";
}

}  // namespace tully
