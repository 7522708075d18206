/*
 * Tests apply_settings_update and apply_job_taxonomy_update against one customised stored record,
 * so any member a body resets by mistake shows up as a difference. Accepted bodies go through
 * applied(), which fails the test on any error and returns the merged record.
 * expect_only_changed() then compares every top-level member of a fresh customised() record with
 * the result, skipping the members the body was meant to touch. A parameterised suite sends
 * invalid bodies and checks three things: each failure names the field path, leaves the record
 * equal to the stored one, and yields no secrets.
 */
#include <gtest/gtest.h>

#include <set>

#include "domain/settings/settings.hpp"

namespace tully::domain {
namespace {

// A stored record that differs from the defaults wherever a body could wipe it by accident.
json customised() {
  // Starting from the defaults means every member exists before the overrides below set values at
  // several depths. Each call builds a new record, so a test can change its copy and still compare
  // against an untouched one.
  json stored = default_settings();
  stored["theme"] = "business";
  stored["language"] = "fr-FR";
  stored["preferredProvider"] = "openai";
  stored["preferredModel"] = "gpt-4o";
  stored["localModelEndpoint"] = "http://localhost:11434/v1";
  stored["aiRouting"]["chat"] = {{"provider", "openai"}, {"model", "gpt-4o"}};
  stored["aiRouting"]["resume"] = {{"provider", "claude"}, {"model", "claude-sonnet-5"}};
  // A reference into stored, so the writes below land inside its automationSettings object rather
  // than in a copy.
  json& automation = stored["automationSettings"];
  automation["headless"] = false;
  automation["defaultTimeout"] = 60;
  automation["maxConcurrentRuns"] = 3;
  automation["jobProviders"]["companyBoards"] = {
      {{"name", "Acme"}, {"token", "acme"}, {"type", "lever"}, {"enabled", true}, {"priority", 5}}};
  automation["speech"]["tts"]["voice"] = "bf_emma";
  stored["brandSettings"]["name"] = "Forge";
  stored["brandSettings"]["content"]["contentOverrides"] = {{"nav.jobs", "Gigs"}};
  stored["emailTransportSettings"]["host"] = "smtp.mail.local";
  return normalize_settings(stored);
}

json applied(const json& body) {
  // Each call applies the body to a new customised() record. A failure is reported through EXPECT,
  // so the test goes on with whatever record the change carries.
  SettingsChange change = apply_settings_update(customised(), body);
  // The check for an empty list keeps errors[0] from being read when there is nothing in it.
  EXPECT_TRUE(change.ok()) << (change.errors.empty() ? "" : change.errors[0].message);
  return change.record;
}

// Everything but the listed top-level members is untouched.
void expect_only_changed(const json& record, std::set<std::string> changed) {
  // Built again here rather than shared, so no earlier test can have altered the expected values.
  json before = customised();
  for (const auto& [key, value] : before.items()) {
    // Keys in changed are skipped entirely, and the caller asserts their new values itself. The
    // key is streamed so that a failure names the member that moved.
    if (!changed.count(key)) {
      EXPECT_EQ(record[key], value) << key;
    }
  }
}

TEST(SettingsUpdate, ThemeToggleChangesOnlyTheTheme) {
  // Only theme is sent, so every other member, including nested ones such as aiRouting and
  // brandSettings, must come back as stored.
  json record = applied({{"theme", "corporate"}});
  EXPECT_EQ(record["theme"], "corporate");
  expect_only_changed(record, {"theme"});
}

TEST(SettingsUpdate, PreferencesBodySetsLanguageAndNotifications) {
  json record =
      applied({{"language", "ja-JP"},
               {"notifications",
                {{"achievements", false}, {"dailyChallenges", true}, {"levelUp", false}, {"jobAlerts", true}}}});
  EXPECT_EQ(record["language"], "ja-JP");
  EXPECT_EQ(record["notifications"]["levelUp"], false);
  expect_only_changed(record, {"language", "notifications"});
}

TEST(SettingsUpdate, SpeechProfileAloneKeepsTheRestOfTheAutomationSettings) {
  json speech = {
      {"locale", "fr-FR"},
      {"stt", {{"provider", "browser"}, {"model", "browser-default"}, {"endpoint", "http://127.0.0.1:8090/v1"}}},
      {"tts",
       {{"provider", "local"},
        {"model", "kokoro"},
        {"endpoint", "http://127.0.0.1:8880/v1"},
        {"voice", "bf_emma"},
        {"format", "mp3"}}}};
  // The body carries automationSettings with only speech inside it. The merge must descend into
  // automationSettings rather than replace it, so the stored headless false, defaultTimeout 60 and
  // jobProviders survive.
  json record = applied({{"automationSettings", {{"speech", speech}}}});
  const json& automation = record["automationSettings"];
  EXPECT_EQ(automation["speech"], speech);
  EXPECT_EQ(automation["headless"], false);
  EXPECT_EQ(automation["defaultTimeout"], 60);
  EXPECT_EQ(automation["jobProviders"], customised()["automationSettings"]["jobProviders"]);
  expect_only_changed(record, {"automationSettings"});
}

TEST(SettingsUpdate, AutomationFormReplacesListsInsideJobProviders) {
  // Starts from the full stored automation object, as a form that submits every field would, then
  // edits the lists and adds one template.
  json form = customised()["automationSettings"];
  form["defaultTimeout"] = 120;
  // An empty array replaces the stored single Acme board rather than merging with it, so
  // companyBoards comes back empty.
  form["jobProviders"]["companyBoards"] = json::array();
  form["jobProviders"]["greenhouseBoards"] = {{{"board", "studio"}, {"company", "Studio"}, {"enabled", true}}};
  form["jobProviders"]["companyBoardApiTemplates"]["workday"] = "https://{token}.wd1.example.net/jobs";
  json record = applied({{"automationSettings", form}});
  const json& providers = record["automationSettings"]["jobProviders"];
  EXPECT_EQ(record["automationSettings"]["defaultTimeout"], 120);
  EXPECT_TRUE(providers["companyBoards"].empty());
  EXPECT_EQ(providers["greenhouseBoards"].size(), 1u);
  EXPECT_EQ(providers["companyBoardApiTemplates"]["workday"], "https://{token}.wd1.example.net/jobs");
  // The lever template keeps the value the form carried over from the stored record, next to the
  // added workday one.
  EXPECT_EQ(providers["companyBoardApiTemplates"]["lever"], "https://api.lever.co/v0/postings/{token}?mode=json");
}

TEST(SettingsUpdate, EmailDeliveryBodyReplacesTheTransport) {
  json transport = {{"host", "smtp.example.org"},
                    {"port", 465},
                    {"connectionTimeoutSeconds", 20},
                    {"security", "tls"},
                    {"authMethod", "login"},
                    {"username", "me"},
                    {"fromName", "Me"},
                    {"fromEmail", "me@example.org"}};
  json record = applied({{"emailTransportSettings", transport}});
  // The whole transport is replaced: the stored host smtp.mail.local does not survive, and exact
  // equality means no stored transport key is mixed into the result.
  EXPECT_EQ(record["emailTransportSettings"], transport);
  expect_only_changed(record, {"emailTransportSettings"});
}

TEST(SettingsUpdate, ChatPreferenceWithoutModelClearsTheOldModel) {
  json routing = customised()["aiRouting"];
  routing["chat"] = {{"provider", "local"}};
  // preferredProvider is sent without preferredModel, so the stored gpt-4o model is removed from
  // the record, not left in place.
  json record = applied({{"aiRouting", routing}, {"preferredProvider", "local"}});
  EXPECT_EQ(record["preferredProvider"], "local");
  EXPECT_FALSE(record.contains("preferredModel"));
  // The chat entry is replaced as a whole, so its stored model key is dropped with it.
  EXPECT_EQ(record["aiRouting"]["chat"], json({{"provider", "local"}}));
  EXPECT_EQ(record["aiRouting"]["resume"], customised()["aiRouting"]["resume"]);
}

TEST(SettingsUpdate, RoutingEntryIsReplacedSoAnOmittedModelIsCleared) {
  // Only resume is sent inside aiRouting, and that entry is replaced. The stored claude-sonnet-5
  // model goes, because the new entry has no model.
  json record = applied({{"aiRouting", {{"resume", {{"provider", "claude"}}}}},
                         {"preferredProvider", "openai"},
                         {"preferredModel", "gpt-4o-mini"}});
  EXPECT_EQ(record["aiRouting"]["resume"], json({{"provider", "claude"}}));
  EXPECT_EQ(record["aiRouting"]["chat"], customised()["aiRouting"]["chat"]);  // purposes not sent stay
  EXPECT_EQ(record["preferredModel"], "gpt-4o-mini");
}

TEST(SettingsUpdate, BrandOverridesAreReplacedAndThemesMergeTokenByToken) {
  // darkTheme sends one token, primary, so base100 keeps its default. contentOverrides is
  // replaced, so the stored nav.jobs override is gone. The content tagline keeps its default,
  // because content merges around the replaced map.
  json record = applied({{"brandSettings",
                          {{"name", "Quest Desk"},
                           {"darkTheme", {{"primary", "oklch(70% 0.2 300)"}}},
                           {"content", {{"contentOverrides", {{"dashboard.pageTitle", "Home"}}}}}}}});
  const json& brand = record["brandSettings"];
  EXPECT_EQ(brand["name"], "Quest Desk");
  EXPECT_EQ(brand["darkTheme"]["primary"], "oklch(70% 0.2 300)");
  EXPECT_EQ(brand["darkTheme"]["base100"], "oklch(14% 0.02 260)");
  EXPECT_EQ(brand["content"]["contentOverrides"], json({{"dashboard.pageTitle", "Home"}}));
  EXPECT_EQ(brand["content"]["tagline"], "Career OS for Game Industry Hiring");
}

TEST(SettingsUpdate, NullResetsAMemberAndStackOwnedMembersAreIgnored) {
  // Null on theme and on maxConcurrentRuns resets each to its default (corporate and 1), while
  // defaultTimeout beside it keeps the stored 60. id, hasOpenaiKey and providerDiagnostics in a
  // body are ignored: id stays default, no hasOpenaiKey key appears, and diagnostics stay an empty
  // object.
  json record = applied({{"theme", nullptr},
                         {"automationSettings", {{"maxConcurrentRuns", nullptr}}},
                         {"id", "other"},
                         {"hasOpenaiKey", true},
                         {"providerDiagnostics", {{"local", {{"code", "healthy"}}}}}});
  EXPECT_EQ(record["theme"], "corporate");
  EXPECT_EQ(record["automationSettings"]["maxConcurrentRuns"], 1);
  EXPECT_EQ(record["automationSettings"]["defaultTimeout"], 60);
  EXPECT_EQ(record["id"], "default");
  EXPECT_FALSE(record.contains("hasOpenaiKey"));
  EXPECT_EQ(record["providerDiagnostics"], json::object());
}

// One invalid body per case. name becomes the test's suffix, and field is the error path that must
// appear among the reported errors.
struct RejectCase {
  const char* name;
  json body;
  const char* field;
};

class SettingsUpdateRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(SettingsUpdateRejects, NamesTheFieldAndKeepsTheStoredRecord) {
  const RejectCase& c = GetParam();
  // The same customised record is the input, so a rejected update has to hand it back unchanged.
  SettingsChange change = apply_settings_update(customised(), c.body);
  ASSERT_FALSE(change.ok());
  std::set<std::string> fields;
  // Collects every reported field, since one body can produce several errors and the expected one
  // need not come first. Each error must also carry a message.
  for (const auto& error : change.errors) {
    fields.insert(error.field);
    EXPECT_FALSE(error.message.empty());
  }
  // On a miss, the first reported field is printed to show what came back instead.
  EXPECT_TRUE(fields.count(c.field)) << "got: " << change.errors[0].field;
  EXPECT_EQ(change.record, customised());
  // A rejected body yields no secrets to store, even in cases such as secret_type that touch a key
  // field.
  EXPECT_TRUE(change.secrets.empty());
}

// Wraps one jobProviders member in the two levels above it to keep the cases short. The value is
// moved into the body.
json job_providers(const char* key, json value) {
  return {{"automationSettings", {{"jobProviders", {{key, std::move(value)}}}}}};
}

// Field paths use dots for objects and [index] for array items, as in
// automationSettings.jobProviders.companyBoards[0].priority. The timeout cases pair with the test
// below: 4 and 601 fail while 5 and 600 pass. 59.5 and the text "60" fail because only whole
// numbers are taken. The last lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Bodies, SettingsUpdateRejects,
    ::testing::Values(
        RejectCase{"not_an_object", json::array(), "body"}, RejectCase{"language", {{"language", "de-DE"}}, "language"},
        RejectCase{"provider", {{"preferredProvider", "skynet"}}, "preferredProvider"},
        RejectCase{
            "routing_provider", {{"aiRouting", {{"chat", {{"provider", "skynet"}}}}}}, "aiRouting.chat.provider"},
        RejectCase{"notification_type", {{"notifications", {{"levelUp", "yes"}}}}, "notifications.levelUp"},
        RejectCase{
            "timeout_range", {{"automationSettings", {{"defaultTimeout", 121}}}}, "automationSettings.defaultTimeout"},
        RejectCase{"retention_fraction",
                   {{"automationSettings", {{"screenshotRetention", 2.5}}}},
                   "automationSettings.screenshotRetention"},
        RejectCase{"concurrency",
                   {{"automationSettings", {{"maxConcurrentRuns", 0}}}},
                   "automationSettings.maxConcurrentRuns"},
        RejectCase{
            "browser", {{"automationSettings", {{"defaultBrowser", "lynx"}}}}, "automationSettings.defaultBrowser"},
        RejectCase{"speech_format",
                   {{"automationSettings", {{"speech", {{"tts", {{"format", "ogg"}}}}}}}},
                   "automationSettings.speech.tts.format"},
        RejectCase{
            "board_priority",
            job_providers("companyBoards",
                          {{{"name", "A"}, {"token", "a"}, {"type", "lever"}, {"enabled", true}, {"priority", 1001}}}),
            "automationSettings.jobProviders.companyBoards[0].priority"},
        RejectCase{"board_missing_token", job_providers("greenhouseBoards", {{{"board", "a"}, {"enabled", true}}}),
                   "automationSettings.jobProviders.greenhouseBoards[0].company"},
        RejectCase{"portal_id",
                   job_providers("gamingPortals", {{{"id", "nope"},
                                                    {"name", "N"},
                                                    {"source", "n"},
                                                    {"fallbackUrl", "https://n.example.org"},
                                                    {"enabled", false}}}),
                   "automationSettings.jobProviders.gamingPortals[0].id"},
        RejectCase{"base_url", job_providers("leverApiBaseUrl", "javascript:alert(1)"),
                   "automationSettings.jobProviders.leverApiBaseUrl"},
        RejectCase{"template_type", job_providers("companyBoardApiTemplates", {{"myspace", "https://x/{token}"}}),
                   "automationSettings.jobProviders.companyBoardApiTemplates.myspace"},
        RejectCase{"provider_timeout", job_providers("providerTimeoutMs", 50),
                   "automationSettings.jobProviders.providerTimeoutMs"},
        RejectCase{"smtp_port", {{"emailTransportSettings", {{"port", 70000}}}}, "emailTransportSettings.port"},
        RejectCase{
            "smtp_security", {{"emailTransportSettings", {{"security", "ssl"}}}}, "emailTransportSettings.security"},
        RejectCase{"smtp_sender",
                   {{"emailTransportSettings", {{"fromEmail", "not-an-address"}}}},
                   "emailTransportSettings.fromEmail"},
        RejectCase{"brand_name_blank", {{"brandSettings", {{"name", "   "}}}}, "brandSettings.name"},
        RejectCase{"brand_colour",
                   {{"brandSettings", {{"lightTheme", {{"primary", "#ff0000"}}}}}},
                   "brandSettings.lightTheme.primary"},
        RejectCase{"brand_size",
                   {{"brandSettings", {{"darkTheme", {{"radiusBox", "1em"}}}}}},
                   "brandSettings.darkTheme.radiusBox"},
        RejectCase{
            "brand_depth", {{"brandSettings", {{"darkTheme", {{"depth", "2"}}}}}}, "brandSettings.darkTheme.depth"},
        RejectCase{"brand_override_value",
                   {{"brandSettings", {{"content", {{"contentOverrides", {{"a.b", 1}}}}}}}},
                   "brandSettings.content.contentOverrides.a.b"},
        RejectCase{"local_endpoint_remote", {{"localModelEndpoint", "http://10.1.2.3:11434/v1"}}, "localModelEndpoint"},
        RejectCase{"taxonomy_in_settings",
                   {{"jobTaxonomy", {{"keywords", {{{"id", "x"}}}}}}},
                   "jobTaxonomy.keywords[0].label"},
        RejectCase{"secret_type", {{"openaiApiKey", 42}}, "openaiApiKey"},
        RejectCase{"ai_timeout_low", {{"aiRequestTimeoutSeconds", 4}}, "aiRequestTimeoutSeconds"},
        RejectCase{"ai_timeout_high", {{"aiRequestTimeoutSeconds", 601}}, "aiRequestTimeoutSeconds"},
        RejectCase{"ai_timeout_fraction", {{"aiRequestTimeoutSeconds", 59.5}}, "aiRequestTimeoutSeconds"},
        RejectCase{"ai_timeout_text", {{"aiRequestTimeoutSeconds", "60"}}, "aiRequestTimeoutSeconds"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsUpdate, AiRequestTimeoutTakesWholeSecondsFromFiveToSixHundredAndNullResetsIt) {
  // Both ends of the 5 to 600 range are accepted, and nothing else in the record changes.
  for (int seconds : {5, 600}) {
    json record = applied({{"aiRequestTimeoutSeconds", seconds}});
    EXPECT_EQ(record["aiRequestTimeoutSeconds"], seconds);
    expect_only_changed(record, {"aiRequestTimeoutSeconds"});
  }
  // The inner applied() call first stores 300. Null sent on that result then resets the value to
  // the default 60 instead of keeping 300.
  SettingsChange reset = apply_settings_update(applied({{"aiRequestTimeoutSeconds", 300}}),
                                               {{"aiRequestTimeoutSeconds", nullptr}});
  ASSERT_TRUE(reset.ok());
  EXPECT_EQ(reset.record["aiRequestTimeoutSeconds"], 60);
}

TEST(SettingsUpdate, AcceptsValidBrandTokensAndEmptyOptionalTexts) {
  // Empty strings are accepted for optional texts such as fontStylesheetUrl, fromEmail and
  // username. oklch with an alpha part, a fractional px and a leading-dot rem all pass the token
  // checks that reject hex colours and em sizes above.
  json record = applied(
      {{"brandSettings",
        {{"typography", {{"fontStylesheetUrl", ""}}},
         {"lightTheme",
          {{"primary", "oklch(42.5% 0.17 260 / 80%)"}, {"border", "1.5px"}, {"radiusBox", ".75rem"}, {"noise", "1"}}}}},
       {"emailTransportSettings", {{"fromEmail", ""}, {"username", ""}}}});
  EXPECT_EQ(record["brandSettings"]["lightTheme"]["primary"], "oklch(42.5% 0.17 260 / 80%)");
  EXPECT_EQ(record["brandSettings"]["typography"]["fontStylesheetUrl"], "");
}

TEST(JobTaxonomyUpdate, ReplacesTheTaxonomyOrRejectsIt) {
  json body = {{"keywords",
                {{{"id", "role:0:producer"},
                  {"category", "role"},
                  {"label", "Producer"},
                  {"synonyms", {"prod"}},
                  {"sortOrder", 0},
                  {"enabled", true}}}},
               {"studioRules", json::array()}};
  // The taxonomy body replaces jobTaxonomy as a whole, here with one keyword and an empty
  // studioRules list. Settings outside it, such as theme, keep their stored values.
  SettingsChange change = apply_job_taxonomy_update(customised(), body);
  ASSERT_TRUE(change.ok());
  EXPECT_EQ(change.record["jobTaxonomy"]["keywords"].size(), 1u);
  EXPECT_TRUE(change.record["jobTaxonomy"]["studioRules"].empty());
  EXPECT_EQ(change.record["theme"], "business");

  // An empty keywords list is rejected, and the returned record still holds the stored taxonomy
  // with its 112 default keywords.
  SettingsChange bad = apply_job_taxonomy_update(customised(), {{"keywords", json::array()}});
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.record["jobTaxonomy"]["keywords"].size(), 112u);
}

}  // namespace
}  // namespace tully::domain
