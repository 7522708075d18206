// Checks on a PUT /api/settings body: the field table's rows, and the checks of its custom rows. Members the
// record does not know are ignored; null resets a member and is always accepted.

#include <curl/curl.h>

#include <memory>
#include <regex>

#include "domain/settings/internal.hpp"
#include "domain/settings/taxonomy.hpp"

namespace tully::domain::settings_detail {

void check_email_address(const json& value, const std::string& path, FieldErrors& errors) {
  if (!expect_text_length(value, path, 0, 320, errors)) return;
  std::string address = trim(value.get<std::string>());
  static const std::regex rule(R"([^\s@]+@[^\s@]+\.[^\s@]+)");
  if (!address.empty() && !std::regex_match(address, rule)) {
    errors.push_back({path, path + " must be a valid e-mail address."});
  }
}

// Null tokens are skipped and every other token must be text of 1 to 200 characters; its trimmed
// form is then matched by its key's group. Colours take "oklch(L% C H)" with an optional "/
// alpha[%]", e.g. "oklch(62% 0.19 250 / 80%)"; sizes take an unsigned number with rem or px, so
// "1.5rem" passes and "-1px" fails; switches take only "0" or "1". A key outside all three groups
// gets only the length check.
void check_theme_tokens(const json& value, const std::string& path, FieldErrors& errors) {
  if (!expect_object(value, path, errors)) return;
  static const std::regex colour(
      R"(oklch\(\s*(\d+(\.\d+)?|\.\d+)%\s+(\d+(\.\d+)?|\.\d+)\s+(\d+(\.\d+)?|\.\d+)(\s*/\s*(\d+(\.\d+)?|\.\d+)%?)?\s*\))");
  static const std::regex size(R"((\d+(\.\d+)?|\.\d+)(rem|px))");
  for (const auto& [key, token] : value.items()) {
    std::string token_path = join_path(path, key);
    if (token.is_null()) continue;
    if (!expect_text_length(token, token_path, 1, 200, errors)) continue;
    std::string text = trim(token.get<std::string>());
    bool ok = true;
    if (is_one_of(key, kColourTokens))
      ok = std::regex_match(text, colour);
    else if (is_one_of(key, kSizeTokens))
      ok = std::regex_match(text, size);
    else if (is_one_of(key, kSwitchTokens))
      ok = text == "0" || text == "1";
    if (!ok) errors.push_back({token_path, token_path + " is not a valid value for this token."});
  }
}

void check_content_overrides(const json& value, const std::string& path, FieldErrors& errors) {
  if (!expect_object(value, path, errors)) return;
  for (const auto& [key, text] : value.items()) {
    std::string entry_path = join_path(path, key);
    // key.size() counts bytes, so the 200 limit is in bytes, not characters.
    if (is_blank(key) || key.size() > 200) {
      errors.push_back({entry_path, "Each key of " + path + " must be 1 to 200 characters long."});
      continue;
    }
    expect_text_length(text, entry_path, 0, 2000, errors);
  }
}

void check_board_templates(const json& value, const std::string& path, FieldErrors& errors) {
  if (!expect_object(value, path, errors)) return;
  for (const auto& [key, template_text] : value.items()) {
    std::string entry_path = join_path(path, key);
    // A key outside kBoardTypes is reported and its value is not checked.
    if (!is_one_of(key, kBoardTypes)) {
      errors.push_back({entry_path, entry_path + " is not a known board type."});
      continue;
    }
    expect_text_length(template_text, entry_path, 1, 200, errors);
  }
}

// Each AI purpose: {provider, model?}; purposes the stack does not know are ignored.
void check_routing(const json& value, const std::string& path, FieldErrors& errors) {
  static const Fields route = {
      {.name = "provider", .kind = FieldKind::one_of, .default_value = "local", .allowed = kProviderIds},
      {.name = "model", .kind = FieldKind::text, .default_value = nullptr, .min = 0, .max = 200}};
  if (!expect_object(value, path, errors)) return;
  // Only purposes in ai::kPurposes are read, so unknown purposes never produce errors; a null
  // purpose is skipped, since null resets it.
  for (auto purpose : ai::kPurposes) {
    const json* entry = member(value, purpose);
    if (entry != nullptr && !entry->is_null()) check_record(route, *entry, join_path(path, purpose), false, errors);
  }
}

// Mirrors check_routing as a schema: one route shape with the provider enum filled from
// kProviderIds, copied under each known purpose. A change to the route rules needs the same change
// here.
json routing_schema() {
  json route = {{"type", "object"},
                {"properties", {{"provider", {{"type", "string"}, {"enum", json::array()}}},
                                {"model", {{"type", "string"}, {"maxLength", 200}}}}}};
  for (auto id : kProviderIds) route["properties"]["provider"]["enum"].push_back(id);
  json properties = json::object();
  for (auto purpose : ai::kPurposes) properties[std::string(purpose)] = route;
  return {{"type", "object"}, {"properties", std::move(properties)}};
}

bool is_http_url(std::string_view text) {
  // The unique_ptr frees the URL handle on every return path.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  // With no flags, libcurl refuses a text without a scheme, so "example.com" fails here.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
  std::string_view name(scheme);
  bool ok = name == "http" || name == "https";
  // The scheme string comes from libcurl and must be released with curl_free, after the comparison
  // has read it.
  curl_free(scheme);
  return ok;
}

FieldErrors validate_settings_body(const json& body) {
  FieldErrors errors;
  // Runs the whole settings table from the root path; the result is empty when the body is
  // accepted.
  check_record(settings_table(), body, "", false, errors);
  return errors;
}

}  // namespace tully::domain::settings_detail
