// Checks on a PUT /api/settings body, with the limits the settings forms use. Members the
// record does not know are ignored; null resets a member and is always accepted.

#include <curl/curl.h>

#include <memory>
#include <regex>

#include "domain/settings/internal.hpp"
#include "domain/settings/taxonomy.hpp"

namespace tully::domain::settings_detail {
namespace {

using Check = std::function<void(const json&, const std::string&, FieldErrors&)>;

// Runs `check` on `record[key]` when the member is present and not null.
void check_member(const json& record, const std::string& path, std::string_view key, const Check& check,
                  FieldErrors& errors) {
  const json* value = member(record, key);
  if (value == nullptr || value->is_null()) return;
  check(*value, join_path(path, key), errors);
}

Check text(std::size_t min_length, std::size_t max_length) {
  return [=](const json& value, const std::string& path, FieldErrors& errors) {
    expect_text_length(value, path, min_length, max_length, errors);
  };
}
Check boolean() {
  return [](const json& value, const std::string& path, FieldErrors& errors) { expect_bool(value, path, errors); };
}
Check whole_number(double min, double max) {
  return [=](const json& value, const std::string& path, FieldErrors& errors) {
    expect_number_in(value, path, min, max, true, errors);
  };
}
// `allowed` must be one of the named lists, whose storage lives as long as the program.
Check one_of(std::initializer_list<std::string_view> allowed) {
  return [allowed](const json& value, const std::string& path, FieldErrors& errors) {
    expect_enum(value, path, allowed, errors);
  };
}
Check url() {
  return [](const json& value, const std::string& path, FieldErrors& errors) {
    if (!expect_text_length(value, path, 1, 2000, errors)) return;
    if (!is_http_url(trim(value.get<std::string>()))) {
      errors.push_back({path, path + " must be an http or https URL."});
    }
  };
}
Check list_of(Check entry_check) {
  return [entry_check](const json& value, const std::string& path, FieldErrors& errors) {
    if (!expect_array(value, path, errors)) return;
    for (std::size_t i = 0; i < value.size(); ++i) entry_check(value[i], index_path(path, i), errors);
  };
}

// A record whose listed members must all be present (list entries are whole records).
Check record_of(std::vector<std::pair<std::string_view, Check>> fields, bool all_required) {
  return [fields = std::move(fields), all_required](const json& value, const std::string& path, FieldErrors& errors) {
    if (!expect_object(value, path, errors)) return;
    for (const auto& [key, check] : fields) {
      const json* field = member(value, key);
      if (field == nullptr || field->is_null()) {
        if (all_required) errors.push_back({join_path(path, key), join_path(path, key) + " is required."});
        continue;
      }
      check(*field, join_path(path, key), errors);
    }
  };
}

void check_email_address(const json& value, const std::string& path, FieldErrors& errors) {
  if (!expect_text_length(value, path, 0, 320, errors)) return;
  std::string address = trim(value.get<std::string>());
  static const std::regex rule(R"([^\s@]+@[^\s@]+\.[^\s@]+)");
  if (!address.empty() && !std::regex_match(address, rule)) {
    errors.push_back({path, path + " must be a valid e-mail address."});
  }
}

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
    if (is_blank(key) || key.size() > 200) {
      errors.push_back({entry_path, "Each key of " + path + " must be 1 to 200 characters long."});
      continue;
    }
    expect_text_length(text, entry_path, 0, 2000, errors);
  }
}

Check brand_check() {
  return record_of({{"name", text(1, 200)},
                    {"assistantName", text(1, 200)},
                    {"apiName", text(1, 200)},
                    {"logoPath", text(1, 2000)},
                    {"faviconPath", text(1, 2000)},
                    {"typography", record_of({{"fontStylesheetUrl", text(0, 2000)},
                                              {"displayFontFamily", text(1, 2000)},
                                              {"bodyFontFamily", text(1, 2000)},
                                              {"monoFontFamily", text(1, 2000)}},
                                             false)},
                    {"lightTheme", check_theme_tokens},
                    {"darkTheme", check_theme_tokens},
                    {"content", record_of({{"tagline", text(1, 200)},
                                           {"defaultTitle", text(1, 200)},
                                           {"defaultDescription", text(1, 2000)},
                                           {"contentOverrides", check_content_overrides}},
                                          false)}},
                   false);
}

Check speech_check() {
  return record_of(
      {{"locale", text(1, 200)},
       {"stt", record_of({{"provider", one_of(kSpeechProviders)}, {"model", text(1, 200)}, {"endpoint", text(1, 2000)}},
                         false)},
       {"tts", record_of({{"provider", one_of(kSpeechProviders)},
                          {"model", text(1, 200)},
                          {"endpoint", text(1, 2000)},
                          {"voice", text(1, 200)},
                          {"format", one_of(kAudioFormats)}},
                         false)}},
      false);
}

void check_board_templates(const json& value, const std::string& path, FieldErrors& errors) {
  if (!expect_object(value, path, errors)) return;
  for (const auto& [key, template_text] : value.items()) {
    std::string entry_path = join_path(path, key);
    if (!is_one_of(key, kBoardTypes)) {
      errors.push_back({entry_path, entry_path + " is not a known board type."});
      continue;
    }
    expect_text_length(template_text, entry_path, 1, 200, errors);
  }
}

Check job_providers_check() {
  return record_of(
      {{"providerTimeoutMs", whole_number(100, 60000)},
       {"companyBoardResultLimit", whole_number(1, 200)},
       {"gamingBoardResultLimit", whole_number(1, 200)},
       {"unknownLocationLabel", text(1, 200)},
       {"unknownCompanyLabel", text(1, 200)},
       {"greenhouseApiBaseUrl", url()},
       {"leverApiBaseUrl", url()},
       {"greenhouseMaxPages", whole_number(1, 20)},
       {"leverMaxPages", whole_number(1, 20)},
       {"greenhouseBoards",
        list_of(record_of({{"board", text(1, 120)}, {"company", text(1, 120)}, {"enabled", boolean()}}, true))},
       {"leverCompanies",
        list_of(record_of({{"slug", text(1, 120)}, {"company", text(1, 120)}, {"enabled", boolean()}}, true))},
       {"companyBoards", list_of(record_of({{"name", text(1, 120)},
                                            {"token", text(1, 120)},
                                            {"type", one_of(kBoardTypes)},
                                            {"enabled", boolean()},
                                            {"priority", whole_number(0, 1000)}},
                                           true))},
       {"companyBoardApiTemplates", check_board_templates},
       {"gamingPortals", list_of(record_of({{"id", one_of(kPortalIds)},
                                            {"name", text(1, 120)},
                                            {"source", text(1, 120)},
                                            {"fallbackUrl", url()},
                                            {"enabled", boolean()}},
                                           true))}},
      false);
}

Check automation_check() {
  return record_of({{"headless", boolean()},
                    {"defaultTimeout", whole_number(1, 120)},
                    {"screenshotRetention", whole_number(1, 30)},
                    {"maxConcurrentRuns", whole_number(1, 5)},
                    {"defaultBrowser", one_of(kBrowsers)},
                    {"enableSmartSelectors", boolean()},
                    {"autoSaveScreenshots", boolean()},
                    {"speech", speech_check()},
                    {"jobProviders", job_providers_check()}},
                   false);
}

Check email_transport_check() {
  return record_of({{"host", text(0, 255)},
                    {"port", whole_number(1, 65535)},
                    {"connectionTimeoutSeconds", whole_number(1, 120)},
                    {"security", one_of(kEmailSecurity)},
                    {"authMethod", one_of(kEmailAuthMethods)},
                    {"username", text(0, 320)},
                    {"fromName", text(0, 200)},
                    {"fromEmail", check_email_address}},
                   false);
}

void check_routing(const json& value, const std::string& path, FieldErrors& errors) {
  if (!expect_object(value, path, errors)) return;
  for (auto purpose : ai::kPurposes) {
    check_member(value, path, purpose, record_of({{"provider", one_of(kProviderIds)}, {"model", text(0, 200)}}, false),
                 errors);
  }
}

void check_notifications(const json& value, const std::string& path, FieldErrors& errors) {
  if (!expect_object(value, path, errors)) return;
  for (auto flag : kNotificationFlags) check_member(value, path, flag, boolean(), errors);
}

}  // namespace

bool is_http_url(std::string_view text) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
  std::string_view name(scheme);
  bool ok = name == "http" || name == "https";
  curl_free(scheme);
  return ok;
}

FieldErrors validate_settings_body(const json& body) {
  FieldErrors errors;
  check_member(body, "", "theme", text(1, 200), errors);
  check_member(body, "", "language", one_of(kLanguages), errors);
  check_member(body, "", "preferredProvider", one_of(kProviderIds), errors);
  check_member(body, "", "preferredModel", text(0, 200), errors);
  check_member(body, "", "localModelName", text(0, 200), errors);
  check_member(body, "", "aiRouting", check_routing, errors);
  check_member(body, "", "notifications", check_notifications, errors);
  check_member(body, "", "brandSettings", brand_check(), errors);
  check_member(body, "", "automationSettings", automation_check(), errors);
  check_member(body, "", "emailTransportSettings", email_transport_check(), errors);
  if (const json* taxonomy = member(body, "jobTaxonomy"); taxonomy && !taxonomy->is_null()) {
    for (auto& error : validate_job_taxonomy(*taxonomy, "jobTaxonomy", /*require_both=*/false))
      errors.push_back(std::move(error));
  }
  return errors;
}

}  // namespace tully::domain::settings_detail
