// Reading a settings record: every member takes its rule and falls back to its default.

#include "ai/local_endpoint.hpp"
#include "domain/settings/internal.hpp"
#include "domain/settings/taxonomy.hpp"

namespace tully::domain {
namespace settings_detail {
namespace {

json object_or_empty(const json* value) { return value != nullptr && value->is_object() ? *value : json::object(); }

// Any string (blank included) replaces the default; used for fields whose default is "".
std::string string_or(const json& record, std::string_view key, std::string_view fallback) {
  const json* value = member(record, key);
  if (value != nullptr && value->is_string()) return value->get<std::string>();
  return std::string(fallback);
}

json number_or(const json& record, std::string_view key, const json& fallback) {
  auto number = number_member(record, key);
  return number ? number_value(*number) : fallback;
}

// Lays the non-blank texts of `given` over `defaults`, key by key.
json texts_over(const json& defaults, const json* given) {
  json out = defaults;
  if (given == nullptr || !given->is_object()) return out;
  for (auto& [key, fallback] : out.items()) {
    if (!fallback.is_string()) continue;
    if (auto text = text_member(*given, key)) fallback = *text;
  }
  return out;
}

json normalize_speech(const json* speech) {
  json given = object_or_empty(speech);
  json defaults = default_speech();
  json stt = object_or_empty(member(given, "stt"));
  json tts = object_or_empty(member(given, "tts"));
  json out = defaults;
  out["locale"] = text_member(given, "locale").value_or(defaults["locale"]);
  out["stt"] = texts_over(defaults["stt"], &stt);
  out["stt"]["provider"] = enum_member(stt, "provider", kSpeechProviders).value_or("local");
  out["tts"] = texts_over(defaults["tts"], &tts);
  out["tts"]["provider"] = enum_member(tts, "provider", kSpeechProviders).value_or("local");
  out["tts"]["format"] = enum_member(tts, "format", kAudioFormats).value_or("wav");
  return out;
}

json normalize_records(const json* list, const std::function<json(const json&)>& normalize_entry) {
  json out = json::array();
  if (list == nullptr || !list->is_array()) return out;
  for (const auto& entry : *list) {
    if (entry.is_object()) out.push_back(normalize_entry(entry));
  }
  return out;
}

bool portal_url_usable(const std::string& url) {
  return !is_blank(url) && url.find(".test") == std::string::npos && url.find("example.com") == std::string::npos;
}

// Always the six portals in their order; a received entry is matched by id, or by position when
// its id is not one of the six.
json normalize_portals(const json* given) {
  json defaults = default_job_providers()["gamingPortals"];
  if (given == nullptr || !given->is_array()) return defaults;
  for (std::size_t position = 0; position < defaults.size(); ++position) {
    json& portal = defaults[position];
    const json* match = nullptr;
    for (const auto& entry : *given) {
      if (entry.is_object() && entry.value("id", json()) == portal["id"]) match = &entry;
    }
    if (match == nullptr && position < given->size() && (*given)[position].is_object()) {
      auto id = text_member((*given)[position], "id");
      if (!id || !is_one_of(*id, kPortalIds)) match = &(*given)[position];
    }
    if (match == nullptr) continue;
    for (const char* key : {"name", "source"}) {
      if (auto text = text_member(*match, key)) portal[key] = trim(*text);
    }
    if (auto url = text_member(*match, "fallbackUrl"); url && portal_url_usable(*url)) {
      portal["fallbackUrl"] = trim(*url);
    }
    if (auto enabled = bool_member(*match, "enabled")) portal["enabled"] = *enabled;
  }
  return defaults;
}

json normalize_job_providers(const json* providers) {
  json given = object_or_empty(providers);
  json defaults = default_job_providers();
  json out = texts_over(defaults, &given);
  for (const char* key : {"providerTimeoutMs", "companyBoardResultLimit", "gamingBoardResultLimit",
                          "greenhouseMaxPages", "leverMaxPages"}) {
    out[key] = number_or(given, key, defaults[key]);
  }
  out["greenhouseBoards"] = normalize_records(member(given, "greenhouseBoards"), [](const json& entry) {
    return json{{"board", string_or(entry, "board", "")},
                {"company", string_or(entry, "company", "")},
                {"enabled", bool_member(entry, "enabled").value_or(false)}};
  });
  out["leverCompanies"] = normalize_records(member(given, "leverCompanies"), [](const json& entry) {
    return json{{"slug", string_or(entry, "slug", "")},
                {"company", string_or(entry, "company", "")},
                {"enabled", bool_member(entry, "enabled").value_or(false)}};
  });
  out["companyBoards"] = normalize_records(member(given, "companyBoards"), [](const json& entry) {
    return json{{"name", string_or(entry, "name", "")},
                {"token", string_or(entry, "token", "")},
                {"type", enum_member(entry, "type", kBoardTypes).value_or("greenhouse")},
                {"enabled", bool_member(entry, "enabled").value_or(false)},
                {"priority", number_value(number_member(entry, "priority").value_or(0))}};
  });
  out["companyBoardApiTemplates"] =
      texts_over(defaults["companyBoardApiTemplates"], member(given, "companyBoardApiTemplates"));
  out["gamingPortals"] = normalize_portals(member(given, "gamingPortals"));
  return out;
}

}  // namespace

std::string normalize_theme(const json* theme) {
  if (theme == nullptr || !theme->is_string()) return "corporate";
  std::string name = trim(theme->get<std::string>());
  return name == "business" || name == "tully-dark" ? "business" : "corporate";
}

json normalize_brand(const json* brand) {
  json given = object_or_empty(brand);
  json defaults = default_brand();
  json out = texts_over(defaults, &given);
  out["typography"] = texts_over(defaults["typography"], member(given, "typography"));
  // An empty stylesheet URL is a choice (no web fonts), not a missing value.
  if (const json* typography = member(given, "typography")) {
    if (const json* url = member(*typography, "fontStylesheetUrl"); url && url->is_string()) {
      out["typography"]["fontStylesheetUrl"] = trim(url->get<std::string>());
    }
  }
  out["lightTheme"] = texts_over(defaults["lightTheme"], member(given, "lightTheme"));
  out["darkTheme"] = texts_over(defaults["darkTheme"], member(given, "darkTheme"));
  json content = object_or_empty(member(given, "content"));
  out["content"] = texts_over(defaults["content"], &content);
  json overrides = json::object();
  if (const json* given_overrides = member(content, "contentOverrides");
      given_overrides && given_overrides->is_object()) {
    for (const auto& [key, text] : given_overrides->items()) {
      if (!is_blank(key) && text.is_string()) overrides[key] = text;
    }
  }
  out["content"]["contentOverrides"] = std::move(overrides);
  return out;
}

json normalize_automation(const json* automation) {
  json given = object_or_empty(automation);
  json defaults = default_automation();
  json out = defaults;
  for (const char* key : {"headless", "enableSmartSelectors", "autoSaveScreenshots"}) {
    out[key] = bool_member(given, key).value_or(defaults[key].get<bool>());
  }
  for (const char* key : {"defaultTimeout", "screenshotRetention", "maxConcurrentRuns"}) {
    out[key] = number_or(given, key, defaults[key]);
  }
  // 30 s was the old default time-out; records that still carry it read as the current 90 s.
  if (out["defaultTimeout"] == 30) out["defaultTimeout"] = 90;
  out["defaultBrowser"] = enum_member(given, "defaultBrowser", kBrowsers).value_or("chrome");
  out["speech"] = normalize_speech(member(given, "speech"));
  out["jobProviders"] = normalize_job_providers(member(given, "jobProviders"));
  return out;
}

json normalize_email_transport(const json* transport) {
  json given = object_or_empty(transport);
  json defaults = default_email_transport();
  json out = defaults;
  for (const char* key : {"host", "username", "fromEmail", "fromName"}) out[key] = string_or(given, key, "");
  out["port"] = number_or(given, "port", defaults["port"]);
  out["connectionTimeoutSeconds"] = number_or(given, "connectionTimeoutSeconds", defaults["connectionTimeoutSeconds"]);
  auto security = enum_member(given, "security", {"tls", "plain"});
  out["security"] = security.value_or("starttls");
  out["authMethod"] = enum_member(given, "authMethod", {"login"}).value_or("plain");
  return out;
}

json normalize_routing(const json* routing, std::string_view preferred_provider) {
  json out = json::object();
  bool is_record = routing != nullptr && routing->is_object();
  for (auto purpose_view : ai::kPurposes) {
    std::string purpose(purpose_view);
    json entry = {{"provider", is_record ? std::string(preferred_provider) : "local"}};
    if (is_record) {
      if (const json* given = member(*routing, purpose); given && given->is_object()) {
        if (const json* provider = member(*given, "provider"); provider && provider->is_string()) {
          entry["provider"] = enum_member(*given, "provider", kProviderIds).value_or("local");
        }
        if (auto model = text_member(*given, "model")) entry["model"] = trim(*model);
      }
    }
    out[purpose] = std::move(entry);
  }
  return out;
}

json normalize_diagnostics(const json* diagnostics) {
  json out = json::object();
  if (diagnostics == nullptr || !diagnostics->is_object()) return out;
  for (auto id_view : kProviderIds) {
    std::string id(id_view);
    const json* entry = member(*diagnostics, id);
    if (entry == nullptr || !entry->is_object()) continue;
    json diagnostic = {
        {"provider", enum_member(*entry, "provider", kProviderIds).value_or(id)},
        {"code", enum_member(*entry, "code",
                             {"healthy", "unconfigured", "unreachable", "empty-model-list", "invalid-model", "timeout",
                              "error"})
                     .value_or("error")},
        {"checkedAt", text_member(*entry, "checkedAt").value_or("1970-01-01T00:00:00.000Z")},
        {"availableModels", text_list_member(*entry, "availableModels")},
    };
    for (const char* key : {"endpoint", "selectedModel", "message"}) {
      if (auto text = text_member(*entry, key)) diagnostic[key] = *text;
    }
    out[id] = std::move(diagnostic);
  }
  return out;
}

}  // namespace settings_detail

json normalize_settings(const json& record) {
  using namespace settings_detail;
  json given = record.is_object() ? record : json::object();
  json out = json::object();
  out["id"] = text_member(given, "id").value_or(std::string(kSettingsId));
  if (auto endpoint = text_member(given, "localModelEndpoint")) {
    if (auto canonical = ai::normalize_local_endpoint(*endpoint)) out["localModelEndpoint"] = *canonical;
  }
  if (auto name = text_member(given, "localModelName")) out["localModelName"] = trim(*name);
  std::string preferred = enum_member(given, "preferredProvider", kProviderIds).value_or("local");
  out["preferredProvider"] = preferred;
  if (auto model = text_member(given, "preferredModel")) out["preferredModel"] = trim(*model);
  out["aiRouting"] = normalize_routing(member(given, "aiRouting"), preferred);
  out["providerDiagnostics"] = normalize_diagnostics(member(given, "providerDiagnostics"));
  out["theme"] = normalize_theme(member(given, "theme"));
  out["language"] = enum_member(given, "language", kLanguages).value_or("en-US");
  out["brandSettings"] = normalize_brand(member(given, "brandSettings"));
  json notifications = default_notifications();
  for (auto& [key, flag] : notifications.items())
    flag = bool_member(given.value("notifications", json()), key).value_or(true);
  out["notifications"] = std::move(notifications);
  out["automationSettings"] = normalize_automation(member(given, "automationSettings"));
  out["jobTaxonomy"] = normalize_job_taxonomy(given.value("jobTaxonomy", json::object()));
  out["emailTransportSettings"] = normalize_email_transport(member(given, "emailTransportSettings"));
  return out;
}

}  // namespace tully::domain
