// The rows of the settings record. Defaults, reading (normalising), PUT checks and the API reference schema all
// come from here; members whose shape the kinds cannot express name their rules in `custom`.
//
// Adding a member is adding a row: its name, kind, default and limits, where it belongs (a nested record's
// `members` for a member of that record). For example, a whole number of seconds from 5 to 600 that defaults to 60:
//   {.name = "aiRequestTimeoutSeconds", .kind = FieldKind::number, .default_value = 60, .min = 5, .max = 600},
#include "ai/local_endpoint.hpp"
#include "ai/provider.hpp"
#include "domain/settings/field_table.hpp"
#include "domain/settings/internal.hpp"
#include "domain/settings/taxonomy.hpp"

namespace tully::domain::settings_detail {
namespace {

using K = FieldKind;

// Builds a free-text row limited to between min and max characters; the fallback may be a string
// or null, as `preferredModel` and `localModelName` use.
Field text(std::string_view name, json fallback, double min, double max) {
  return {.name = name, .kind = K::text, .default_value = std::move(fallback), .min = min, .max = max};
}
// A text row of 1 to 2000 characters with `http_url` set, so the URL rule applies on top of the
// length limits.
Field url(std::string_view name, json fallback) {
  return {.name = name, .kind = K::text, .default_value = std::move(fallback), .min = 1, .max = 2000, .http_url = true};
}
// The value must be one of `allowed`; the fallback is what the row defaults to, and `nullptr`
// leaves it with no default (the portal `id` uses this).
Field one_of(std::string_view name, std::initializer_list<std::string_view> allowed, json fallback) {
  return {.name = name, .kind = K::one_of, .default_value = std::move(fallback), .allowed = allowed};
}
Field flag(std::string_view name, bool fallback) { return {.name = name, .kind = K::boolean, .default_value = fallback}; }
// A number-kind row bounded by min and max, the shape the header example of
// `aiRequestTimeoutSeconds` uses.
Field whole(std::string_view name, json fallback, double min, double max) {
  return {.name = name, .kind = K::number, .default_value = std::move(fallback), .min = min, .max = max};
}
// A nested record whose members are read, defaulted and checked by their own rows.
Field record(std::string_view name, Fields members) {
  return {.name = name, .kind = K::record, .members = std::move(members)};
}
// Each entry of the list is read and checked against the `entry` rows.
Field list(std::string_view name, Fields entry) { return {.name = name, .kind = K::list, .members = std::move(entry)}; }
// For members whose shape the kinds cannot express: the default, reading, checking and schema all
// come from `rules`.
Field custom(std::string_view name, CustomRules rules) {
  return {.name = name, .kind = K::custom, .custom = std::move(rules)};
}
// A row with no default or limits; secret members are dropped when a record is read, so this row
// only names the member.
Field secret(std::string_view name) { return {.name = name, .kind = K::secret}; }

// A map of texts over fixed defaults: a non-blank text replaces its default; other keys are ignored.
CustomRules texts_over_defaults(json (*make_default)(), Check check, json schema) {
  // `make_default` is captured by value so every read rebuilds the full default map and
  // `texts_over` lays the given texts over it; the record argument is not used.
  return {.make_default = make_default,
          .read = [make_default](const json* given, const json&) { return texts_over(make_default(), given); },
          .check = std::move(check),
          .schema = std::move(schema)};
}

// Speech-to-text and text-to-speech are separate nested records, each with its own provider, model
// and endpoint; both providers default to "local".
Fields speech_fields() {
  return {
      text("locale", "en-US", 1, 200),
      record("stt", {one_of("provider", kSpeechProviders, "local"), text("model", "whisper-tiny", 1, 200),
                     text("endpoint", "http://127.0.0.1:8090/v1", 1, 2000)}),
      record("tts", {one_of("provider", kSpeechProviders, "local"), text("model", "kokoro", 1, 200),
                     text("endpoint", "http://127.0.0.1:8880/v1", 1, 2000), text("voice", "af_heart", 1, 200),
                     one_of("format", kAudioFormats, "wav")}),
  };
}

// Checks a PUT's gaming portals against a row set of its own, built once on first use; `id` has no
// default, so each entry must give one from kPortalIds.
void check_gaming_portals(const json& value, const std::string& path, FieldErrors& errors) {
  static const Fields entry = {one_of("id", kPortalIds, nullptr), text("name", "", 1, 120), text("source", "", 1, 120),
                               url("fallbackUrl", ""), flag("enabled", false)};
  // A non-array value gets one error from `expect_array` and no entry checks.
  if (!expect_array(value, path, errors)) return;
  // Errors for entry i carry the path `index_path` makes from the list path and i, so a 422 names
  // the failing entry.
  for (std::size_t i = 0; i < value.size(); ++i) check_record(entry, value[i], index_path(path, i), true, errors);
}

// The job-board sources: timeouts, result and page limits, the board lists, the URL templates and
// the gaming portals; `object_schema` describes the templates as a map of strings.
Fields job_provider_fields() {
  const json object_schema = {{"type", "object"}, {"additionalProperties", {{"type", "string"}}}};
  return {
      whole("providerTimeoutMs", 5000, 100, 60000),
      whole("companyBoardResultLimit", 50, 1, 200),
      whole("gamingBoardResultLimit", 50, 1, 200),
      text("unknownLocationLabel", "Unknown location", 1, 200),
      text("unknownCompanyLabel", "Unknown company", 1, 200),
      url("greenhouseApiBaseUrl", "https://boards-api.greenhouse.io"),
      url("leverApiBaseUrl", "https://api.lever.co"),
      whole("greenhouseMaxPages", 5, 1, 20),
      whole("leverMaxPages", 5, 1, 20),
      list("greenhouseBoards", {text("board", "", 1, 120), text("company", "", 1, 120), flag("enabled", false)}),
      list("leverCompanies", {text("slug", "", 1, 120), text("company", "", 1, 120), flag("enabled", false)}),
      list("companyBoards", {text("name", "", 1, 120), text("token", "", 1, 120),
                             one_of("type", kBoardTypes, "greenhouse"), flag("enabled", false),
                             whole("priority", 0, 0, 1000)}),
      custom("companyBoardApiTemplates", texts_over_defaults(default_board_templates, check_board_templates, object_schema)),
      custom("gamingPortals", {.make_default = gaming_portals,
                               .read = [](const json* given, const json&) { return read_gaming_portals(given); },
                               .check = check_gaming_portals,
                               .schema = {{"type", "array"}, {"items", {{"type", "object"}}}}}),
  };
}

// Browser automation settings, with speech and job providers nested inside them.
Fields automation_fields() {
  return {
      flag("headless", true),
      {.name = "defaultTimeout",
       .kind = K::custom,
       .custom = {.make_default = [] { return json(90); },
                  // 30 s was the old default time-out; records that still carry it read as the current 90 s.
                  .read =
                      [](const json* given, const json&) {
                        // An absent or non-numeric value reads as 90; `number_value` turns a
                        // finite number back into JSON.
                        json value = given != nullptr && is_finite_number(*given) ? number_value(given->get<double>())
                                                                                   : json(90);
                        // A stored or submitted 30 always reads as 90, so a PUT that sets 30
                        // passes the 1–120 check but is stored as 90 once the result is
                        // normalised.
                        return value == 30 ? json(90) : value;
                      },
                  .check = [](const json& value, const std::string& path,
                              FieldErrors& errors) { expect_number_in(value, path, 1, 120, true, errors); },
                  .schema = {{"type", "integer"}, {"minimum", 1}, {"maximum", 120}, {"default", 90}}}},
      whole("screenshotRetention", 7, 1, 30),
      whole("maxConcurrentRuns", 1, 1, 5),
      one_of("defaultBrowser", kBrowsers, "chrome"),
      flag("enableSmartSelectors", true),
      flag("autoSaveScreenshots", true),
      record("speech", speech_fields()),
      record("jobProviders", job_provider_fields()),
  };
}

// Brand names, paths, fonts, both themes and page content; the theme maps use
// `texts_over_defaults`, so a theme keeps every default token it does not override.
Fields brand_fields() {
  const json tokens = {{"type", "object"}, {"additionalProperties", {{"type", "string"}}}};
  // A minimum of 0 lets an empty stylesheet URL pass the length check.
  Field stylesheet = text("fontStylesheetUrl", "", 0, 2000);
  stylesheet.trims = true;  // an empty URL is a choice (no web fonts), not a missing value
  return {
      text("name", "TullyForge", 1, 200),
      text("assistantName", "Tully", 1, 200),
      text("apiName", "TullyForge API", 1, 200),
      text("logoPath", "/favicon.svg", 1, 2000),
      text("faviconPath", "/favicon.svg", 1, 2000),
      record("typography",
             {stylesheet, text("displayFontFamily", R"("Space Grotesk", "Avenir Next", "Segoe UI", sans-serif)", 1, 2000),
              text("bodyFontFamily", R"("DM Sans", "Inter", "Segoe UI", sans-serif)", 1, 2000),
              text("monoFontFamily",
                   R"("JetBrains Mono", "SFMono-Regular", "SF Mono", Consolas, "Liberation Mono", monospace)", 1,
                   2000)}),
      custom("lightTheme", texts_over_defaults(light_theme, check_theme_tokens, tokens)),
      custom("darkTheme", texts_over_defaults(dark_theme, check_theme_tokens, tokens)),
      record("content",
             {text("tagline", "Career OS for Game Industry Hiring", 1, 200),
              text("defaultTitle", "Career OS for Game Industry Hiring", 1, 200),
              text("defaultDescription",
                   "Plan applications, tailor resumes, prep interviews, and run job-search automation from one "
                   "workspace built for game industry hiring.",
                   1, 2000),
              custom("contentOverrides",
                     {.make_default = [] { return json::object(); },
                      .read = [](const json* given, const json&) { return read_content_overrides(given); },
                      .check = check_content_overrides,
                      .schema = {{"type", "object"}, {"additionalProperties", {{"type", "string"}}}}})}),
  };
}

// SMTP settings; the password is a secret row at the top level and is stored apart from this
// record.
Fields email_transport_fields() {
  // A minimum of 0 allows an empty sender; `check_email_address` runs as the row's own check on
  // top of the length limit.
  Field from_email = text("fromEmail", "", 0, 320);
  from_email.check = check_email_address;
  return {
      text("host", "", 0, 255),
      whole("port", 587, 1, 65535),
      whole("connectionTimeoutSeconds", 15, 1, 120),
      one_of("security", kEmailSecurity, "starttls"),
      one_of("authMethod", kEmailAuthMethods, "plain"),
      text("username", "", 0, 320),
      text("fromName", "", 0, 200),
      from_email,
  };
}

// One flag per name in kNotificationFlags, each defaulting to true.
Fields notification_fields() {
  Fields flags;
  for (auto name : kNotificationFlags) flags.push_back(flag(name, true));
  return flags;
}

// The top-level rows; order matters only as the order defaults and the schema are built in.
Fields build_table() {
  // `stack_owned` marks `id` as the stack's own, so a PUT body cannot change it.
  Field id = text("id", std::string(kSettingsId), 1, 200);
  id.stack_owned = true;
  Field preferred_model = text("preferredModel", nullptr, 0, 200);
  preferred_model.description = "The chat model; cleared when preferredProvider changes without it.";
  return {
      id,
      custom("localModelEndpoint",
             {.read = [](const json* given, const json&) -> json {
                // A missing, non-string or blank endpoint reads as null, meaning no local endpoint
                // is stored.
                if (given == nullptr || !given->is_string() || is_blank(given->get_ref<const std::string&>())) return nullptr;
                // An endpoint that `normalize_local_endpoint` rejects reads as null instead of
                // failing the read; only the canonical form is kept.
                auto canonical = ai::normalize_local_endpoint(given->get<std::string>());
                return canonical ? json(*canonical) : json(nullptr);
              },
              // Checked by its own rule (loopback only) in update.cpp, for PUT bodies and api-keys alike.
              .schema = {{"type", "string"}, {"format", "uri"},
                         {"description", "http(s) on localhost, 127.0.0.1 or [::1], without user name or password"}}}),
      custom("theme", {.make_default = [] { return json("corporate"); },
                       .read = [](const json* given, const json&) { return json(normalize_theme(given)); },
                       .check = [](const json& value, const std::string& path,
                                   FieldErrors& errors) { expect_text_length(value, path, 1, 200, errors); },
                       .schema = {{"type", "string"}, {"description", "business (dark) or corporate (light)"}}}),
      one_of("language", kLanguages, "en-US"),
      one_of("documentPageSize", kDocumentPageSizes, "auto"),
      one_of("preferredProvider", kProviderIds, "local"),
      preferred_model,
      text("localModelName", nullptr, 0, 200),
      whole("aiRequestTimeoutSeconds", 60, 5, 600),  // one AI call, all retries and fallbacks included
      custom("aiRouting", {.make_default = [] { return read_routing(nullptr, "local"); },
                           .read = [](const json* given, const json& record) {
                             // The routing default depends on the provider in the record it is
                             // read with, falling back to "local" when that member is absent.
                             return read_routing(given, record.value("preferredProvider", "local"));
                           },
                           .check = check_routing,
                           .schema = routing_schema()}),
      {.name = "providerDiagnostics",
       .kind = K::custom,
       .custom = {.make_default = [] { return json::object(); },
                  .read = [](const json* given, const json&) { return read_diagnostics(given); },
                  .schema = {{"type", "object"}}},
       .stack_owned = true},
      record("notifications", notification_fields()),
      record("brandSettings", brand_fields()),
      record("automationSettings", automation_fields()),
      record("emailTransportSettings", email_transport_fields()),
      custom("jobTaxonomy", {.make_default = default_job_taxonomy,
                             .read = [](const json* given, const json&) {
                               // An absent taxonomy is read as an empty object, which
                               // `normalize_job_taxonomy` turns into both default lists.
                               return normalize_job_taxonomy(given != nullptr ? *given : json::object());
                             },
                             .check = [](const json& value, const std::string& path, FieldErrors& errors) {
                               // `require_both` is false, so a PUT may send only `keywords` or
                               // only `studioRules`.
                               for (auto& error : validate_job_taxonomy(value, path, /*require_both=*/false))
                                 errors.push_back(std::move(error));
                             },
                             .schema = {{"type", "object"}, {"properties", {{"keywords", {{"type", "array"}}},
                                                                           {"studioRules", {{"type", "array"}}}}}}}),
      secret("geminiApiKey"),
      secret("openaiApiKey"),
      secret("claudeApiKey"),
      secret("huggingfaceToken"),
      secret("emailTransportPassword"),
  };
}

}  // namespace

// The table is built once, on the first call, and shared by every later caller.
const Fields& settings_table() {
  static const Fields table = build_table();
  return table;
}

}  // namespace tully::domain::settings_detail

namespace tully::domain {

json settings_body_schema() { return settings_detail::schema_of(settings_detail::settings_table()); }

// The GET view's schema starts from the PUT body schema and adds or replaces the read-only members
// the view carries.
json settings_view_schema() {
  json schema = settings_body_schema();
  json& properties = schema["properties"];
  // For each secret: a read-only `has…` flag; provider keys appear only as the mask constant,
  // while the SMTP password member is removed, since the view only flags it.
  for (const auto& info : secret_fields()) {
    properties[std::string(info.has_flag)] = {{"type", "boolean"}, {"readOnly", true}};
    if (info.is_provider_key)
      properties[std::string(info.name)] = {{"type", "string"}, {"const", kSecretMask}, {"readOnly", true}};
    else
      properties.erase(std::string(info.name));
  }
  // `hasLocalKey` is not in `secret_fields()`: it reports a stored local endpoint, so it is added
  // by hand.
  properties["hasLocalKey"] = {{"type", "boolean"}, {"readOnly", true}};
  properties["secretsState"] = {{"type", "string"},
                                {"enum", {"available", "locked", "unavailable"}},
                                {"readOnly", true},
                                {"description", "locked: the keyring holding the data key did not give it; stored "
                                                "credentials stay stored but cannot be used until it is unlocked"}};
  return schema;
}

}  // namespace tully::domain
