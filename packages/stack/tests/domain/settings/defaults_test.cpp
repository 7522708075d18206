/*
 * Tests the settings record. default_settings must hold every member the client reads.
 * normalize_settings maps any stored value onto that shape, applying a separate rule to each
 * member, checked through a table of stored records read back by JSON pointer. route_for_purpose
 * picks a provider and model for each purpose. The field table's validator and its body and view
 * schemas must agree with the defaults.
 */
#include <gtest/gtest.h>

#include "domain/settings/internal.hpp"
#include "domain/settings/settings.hpp"

namespace tully::domain {
namespace {

TEST(SettingsDefaults, HoldEveryMemberTheClientReads) {
  json settings = default_settings();
  EXPECT_EQ(settings["id"], "default");
  EXPECT_EQ(settings["preferredProvider"], "local");
  EXPECT_FALSE(settings.contains("localModelEndpoint"));  // nothing configured yet: setup asks for it
  // There are nine purposes, and each starts on the local provider with no model.
  ASSERT_EQ(settings["aiRouting"].size(), 9u);
  for (const auto& [purpose, route] : settings["aiRouting"].items()) EXPECT_EQ(route, json({{"provider", "local"}}));
  EXPECT_EQ(settings["theme"], "corporate");
  EXPECT_EQ(settings["language"], "en-US");
  EXPECT_EQ(settings["notifications"],
            (json{{"achievements", true}, {"dailyChallenges", true}, {"levelUp", true}, {"jobAlerts", true}}));
  // No provider has been probed yet, so diagnostics start as an empty object.
  EXPECT_EQ(settings["providerDiagnostics"], json::object());
  EXPECT_EQ(settings["aiRequestTimeoutSeconds"], 60);
  EXPECT_EQ(settings["documentPageSize"], "auto");

  const json& automation = settings["automationSettings"];
  EXPECT_EQ(automation["headless"], true);
  EXPECT_EQ(automation["defaultTimeout"], 90);
  EXPECT_EQ(automation["screenshotRetention"], 7);
  EXPECT_EQ(automation["maxConcurrentRuns"], 1);
  EXPECT_EQ(automation["defaultBrowser"], "chrome");
  EXPECT_EQ(automation["speech"]["stt"]["endpoint"], "http://127.0.0.1:8090/v1");
  EXPECT_EQ(automation["speech"]["tts"]["voice"], "af_heart");
  EXPECT_EQ(automation["speech"]["tts"]["format"], "wav");

  const json& providers = automation["jobProviders"];
  EXPECT_EQ(providers["providerTimeoutMs"], 5000);
  EXPECT_EQ(providers["unknownCompanyLabel"], "Unknown company");
  // Every company-board template must keep the {token} placeholder, which is filled in per board.
  EXPECT_EQ(providers["companyBoardApiTemplates"].size(), 8u);
  for (const auto& [type, url] : providers["companyBoardApiTemplates"].items()) {
    EXPECT_NE(url.get<std::string>().find("{token}"), std::string::npos) << type;
  }
  // Exactly six portals, each with source equal to id and only hitmarker enabled.
  ASSERT_EQ(providers["gamingPortals"].size(), 6u);
  std::vector<std::string> ids;
  for (const auto& portal : providers["gamingPortals"]) {
    ids.push_back(portal["id"]);
    EXPECT_EQ(portal["source"], portal["id"]);
    EXPECT_EQ(portal["enabled"], portal["id"] == "hitmarker");
  }
  // The order is pinned because the table below addresses portals by position: gamingPortals/1 is
  // grackle, gamingPortals/5 is pocketgamer, and an unknown id lands at index 0.
  EXPECT_EQ(ids, (std::vector<std::string>{"hitmarker", "grackle", "workwithindies", "remotegamejobs",
                                           "gamesjobsdirect", "pocketgamer"}));

  // These counts must equal the default taxonomy's counts pinned in taxonomy_test.
  EXPECT_EQ(settings["jobTaxonomy"]["keywords"].size(), 112u);
  EXPECT_EQ(settings["jobTaxonomy"]["studioRules"].size(), 68u);
  // Transport credentials start blank, on port 587 with starttls and plain auth. No password
  // member exists here; secrets_test shows it is kept apart from the record.
  EXPECT_EQ(settings["emailTransportSettings"], (json{{"host", ""},
                                                      {"port", 587},
                                                      {"connectionTimeoutSeconds", 15},
                                                      {"security", "starttls"},
                                                      {"authMethod", "plain"},
                                                      {"username", ""},
                                                      {"fromName", ""},
                                                      {"fromEmail", ""}}));

  const json& brand = settings["brandSettings"];
  EXPECT_EQ(brand["name"], "TullyForge");
  // Both themes carry the same 28 members, so a stored theme can be laid over either default.
  EXPECT_EQ(brand["lightTheme"].size(), 28u);
  EXPECT_EQ(brand["darkTheme"].size(), 28u);
  EXPECT_EQ(brand["darkTheme"]["noise"], "1");
  EXPECT_EQ(brand["content"]["contentOverrides"], json::object());
}

// An empty object and a non-object both read as the defaults. Reading the defaults again returns
// them unchanged, so normalizing is stable.
TEST(SettingsNormalization, AnEmptyOrForeignRecordReadsAsTheDefaultsAndReadingIsStable) {
  EXPECT_EQ(normalize_settings(json::object()), default_settings());
  EXPECT_EQ(normalize_settings(json::array({1, 2})), default_settings());
  EXPECT_EQ(normalize_settings(default_settings()), default_settings());
}

// Each row: a stored record, the JSON pointer read back, the value expected there.
struct ReadCase {
  const char* name;
  json stored;
  // A JSON pointer into the normalized record, such as "/automationSettings/defaultTimeout".
  const char* pointer;
  // A discarded value (kAbsent) means the pointer must not exist after normalizing.
  json expected;
};

class SettingsRead : public ::testing::TestWithParam<ReadCase> {};

// The stored record is normalized, then read at the row's pointer.
TEST_P(SettingsRead, AppliesTheRuleOfEachMember) {
  const ReadCase& c = GetParam();
  json read = normalize_settings(c.stored);
  json::json_pointer pointer(c.pointer);
  // Absent rows check that the member is gone, for example an endpoint that was dropped or a
  // secret never read into the record.
  if (c.expected.is_discarded()) {
    EXPECT_FALSE(read.contains(pointer)) << read.dump();
  } else {
    // Checked first because operator[] with a pointer on a non-const json would create the missing
    // path instead of failing.
    ASSERT_TRUE(read.contains(pointer)) << c.pointer;
    EXPECT_EQ(read[pointer], c.expected);
  }
}

// A discarded json cannot be written as a literal in a row, so it serves as the "must be absent"
// marker.
const json kAbsent = json::value_t::discarded;

// The rows pin each member's rule. A text timeout falls back to 60. A bare localhost:11434 address
// gains /v1, while private-network and ftp endpoints are dropped. An unknown routed provider
// becomes local, but a purpose without an entry takes preferredProvider. A non-record aiRouting
// routes every purpose to local. A stored defaultTimeout of 30 reads as 90 while 45 is kept.
// Portals match by id, or else by position. The lambda names each instance after its row.
INSTANTIATE_TEST_SUITE_P(
    Members, SettingsRead,
    ::testing::Values(
        ReadCase{"ai_timeout_kept", {{"aiRequestTimeoutSeconds", 600}}, "/aiRequestTimeoutSeconds", 600},
        ReadCase{"ai_timeout_text", {{"aiRequestTimeoutSeconds", "90"}}, "/aiRequestTimeoutSeconds", 60},
        ReadCase{"page_size_kept", {{"documentPageSize", "letter"}}, "/documentPageSize", "letter"},
        ReadCase{"page_size_unknown", {{"documentPageSize", "a5"}}, "/documentPageSize", "auto"},
        ReadCase{"bare_ollama_address",
                 {{"localModelEndpoint", "http://127.0.0.1:11434/"}},
                 "/localModelEndpoint",
                 "http://localhost:11434/v1"},
        ReadCase{
            "ipv6_loopback", {{"localModelEndpoint", "http://[::1]:8080"}}, "/localModelEndpoint", "http://[::1]:8080"},
        ReadCase{"private_network_dropped",
                 {{"localModelEndpoint", "http://192.168.0.4:11434/v1"}},
                 "/localModelEndpoint",
                 kAbsent},
        ReadCase{"ftp_dropped", {{"localModelEndpoint", "ftp://localhost/v1"}}, "/localModelEndpoint", kAbsent},
        ReadCase{"unknown_chat_provider_is_local",
                 {{"preferredProvider", "openai"}, {"aiRouting", {{"chat", {{"provider", "mystery"}}}}}},
                 "/aiRouting/chat",
                 {{"provider", "local"}}},
        ReadCase{"purpose_without_entry_uses_preferred",
                 {{"preferredProvider", "openai"}, {"aiRouting", {{"chat", {{"provider", "mystery"}}}}}},
                 "/aiRouting/resume",
                 {{"provider", "openai"}}},
        ReadCase{"routing_not_a_record_is_all_local",
                 {{"preferredProvider", "claude"}, {"aiRouting", "x"}},
                 "/aiRouting/jobMatch",
                 {{"provider", "local"}}},
        ReadCase{"routing_model_kept_trimmed",
                 {{"aiRouting", {{"resume", {{"provider", "gemini"}, {"model", " m "}}}}}},
                 "/aiRouting/resume",
                 {{"provider", "gemini"}, {"model", "m"}}},
        ReadCase{"old_default_timeout_reads_90",
                 {{"automationSettings", {{"defaultTimeout", 30}}}},
                 "/automationSettings/defaultTimeout",
                 90},
        ReadCase{"other_timeout_kept",
                 {{"automationSettings", {{"defaultTimeout", 45}}}},
                 "/automationSettings/defaultTimeout",
                 45},
        ReadCase{"unknown_browser",
                 {{"automationSettings", {{"defaultBrowser", "lynx"}}}},
                 "/automationSettings/defaultBrowser",
                 "chrome"},
        ReadCase{"theme_alias_dark", {{"theme", " tully-dark "}}, "/theme", "business"},
        ReadCase{"theme_other_light", {{"theme", "tully-light"}}, "/theme", "corporate"},
        ReadCase{"unknown_language", {{"language", "de-DE"}}, "/language", "en-US"},
        ReadCase{"notification_non_boolean",
                 {{"notifications", {{"levelUp", false}, {"jobAlerts", "no"}}}},
                 "/notifications",
                 {{"achievements", true}, {"dailyChallenges", true}, {"levelUp", false}, {"jobAlerts", true}}},
        ReadCase{"email_security_unknown",
                 {{"emailTransportSettings", {{"security", "ssl"}}}},
                 "/emailTransportSettings/security",
                 "starttls"},
        ReadCase{"email_auth_login_kept",
                 {{"emailTransportSettings", {{"authMethod", "login"}}}},
                 "/emailTransportSettings/authMethod",
                 "login"},
        ReadCase{"portal_matched_by_id",
                 {{"automationSettings",
                   {{"jobProviders", {{"gamingPortals", {{{"id", "pocketgamer"}, {"enabled", true}}}}}}}}},
                 "/automationSettings/jobProviders/gamingPortals/5/enabled",
                 true},
        ReadCase{"portal_unknown_id_matches_position",
                 {{"automationSettings",
                   {{"jobProviders", {{"gamingPortals", {{{"id", "other"}, {"name", " Renamed "}}}}}}}}},
                 "/automationSettings/jobProviders/gamingPortals/0/name",
                 "Renamed"},
        ReadCase{"portal_placeholder_url_keeps_default",
                 {{"automationSettings",
                   {{"jobProviders",
                     {{"gamingPortals", {{{"id", "grackle"}, {"fallbackUrl", "https://jobs.example.com/x"}}}}}}}}},
                 "/automationSettings/jobProviders/gamingPortals/1/fallbackUrl",
                 "https://gracklehq.com/jobs"},
        ReadCase{"template_blank_keeps_default",
                 {{"automationSettings", {{"jobProviders", {{"companyBoardApiTemplates", {{"lever", " "}}}}}}}},
                 "/automationSettings/jobProviders/companyBoardApiTemplates/lever",
                 "https://api.lever.co/v0/postings/{token}?mode=json"},
        ReadCase{"company_board_defaults",
                 {{"automationSettings", {{"jobProviders", {{"companyBoards", {{{"name", "Acme"}}}}}}}}},
                 "/automationSettings/jobProviders/companyBoards/0",
                 {{"name", "Acme"}, {"token", ""}, {"type", "greenhouse"}, {"enabled", false}, {"priority", 0}}},
        ReadCase{"brand_laid_over_defaults",
                 {{"brandSettings", {{"name", "Forge"}, {"lightTheme", {{"primary", "oklch(50% 0.1 10)"}}}}}},
                 "/brandSettings/lightTheme/base100",
                 "oklch(99% 0.005 255)"},
        ReadCase{"diagnostic_defaults",
                 {{"providerDiagnostics", {{"local", {{"code", "weird"}}}, {"nobody", {{"code", "healthy"}}}}}},
                 "/providerDiagnostics",
                 {{"local",
                   {{"provider", "local"},
                    {"code", "error"},
                    {"checkedAt", "1970-01-01T00:00:00.000Z"},
                    {"availableModels", json::array()}}}}},
        ReadCase{"secrets_never_read_into_the_record",
                 {{"openaiApiKey", "sk-live"}, {"hasOpenaiKey", true}},
                 "/openaiApiKey",
                 kAbsent}),
    [](const auto& info) { return std::string(info.param.name); });

// An entry's own model wins. Without one, the openai chat route takes preferredModel and the local
// route takes localModelName.
TEST(AiRouting, PicksProviderAndModelPerPurpose) {
  json settings = {{"preferredProvider", "openai"},
                   {"preferredModel", "gpt-4o"},
                   {"localModelName", "llama3.2"},
                   {"aiRouting",
                    {{"chat", {{"provider", "openai"}}},
                     {"resume", {{"provider", "local"}}},
                     {"coverLetter", {{"provider", "claude"}, {"model", "claude-sonnet-5"}}}}}};
  AiRoute chat = route_for_purpose(settings, "chat");
  EXPECT_EQ(chat.provider, ai::Provider::openai);
  EXPECT_EQ(chat.model, "gpt-4o");  // the chat default model
  AiRoute resume = route_for_purpose(settings, "resume");
  EXPECT_EQ(resume.provider, ai::Provider::local);
  EXPECT_EQ(resume.model, "llama3.2");
  AiRoute letter = route_for_purpose(settings, "coverLetter");
  EXPECT_EQ(letter.provider, ai::Provider::claude);
  EXPECT_EQ(letter.model, "claude-sonnet-5");
  AiRoute match = route_for_purpose(settings, "jobMatch");
  EXPECT_EQ(match.provider, ai::Provider::openai);  // no entry: the preferred provider
  // A purpose with no entry gets the preferred provider but an empty model, even though
  // preferredModel is set.
  EXPECT_EQ(match.model, "");
}

}  // namespace
}  // namespace tully::domain

namespace tully::domain {
namespace {

// The table's rows agree with themselves: every default passes its own row's checks, and the reference schema
// names every member of the record.
TEST(SettingsFieldTable, DefaultsPassTheirOwnChecksAndTheSchemaNamesEveryMember) {
  const json defaults = default_settings();
  // The validator checks a settings body, which excludes id and providerDiagnostics, so both are
  // removed from the defaults first.
  json body = defaults;
  body.erase("id");
  body.erase("providerDiagnostics");
  const FieldErrors errors = settings_detail::validate_settings_body(body);
  // errors.front() is only evaluated when the list is non-empty, because the message is streamed
  // only on failure.
  EXPECT_TRUE(errors.empty()) << errors.front().field << ": " << errors.front().message;

  const json schema = settings_body_schema();
  // Every member of the default record must appear in the body schema's properties.
  for (const auto& [name, value] : defaults.items()) EXPECT_TRUE(schema["properties"].contains(name)) << name;
  EXPECT_EQ(schema["properties"]["automationSettings"]["properties"]["maxConcurrentRuns"]["maximum"], 5);
  // Keys may be written in a body but never appear in plain form. The view schema allows only the
  // mask constant, leaves the email password out entirely, and reports secretsState instead.
  EXPECT_EQ(schema["properties"]["openaiApiKey"]["writeOnly"], true);
  const json view = settings_view_schema();
  EXPECT_EQ(view["properties"]["openaiApiKey"]["const"], std::string(kSecretMask));
  EXPECT_FALSE(view["properties"].contains("emailTransportPassword"));
  EXPECT_TRUE(view["properties"].contains("secretsState"));
}

}  // namespace
}  // namespace tully::domain
