// Settings, credentials, the profile and the workspace backup through the real routes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "ai/fake_http_server.hpp"
#include "util/log.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

// A recognisable fake credential: the test searches every response body, the captured log and the
// raw database files for this exact text.
constexpr const char* kOpenAiKey = "sk-test-Zq8uNv3LmW5pXr2TyK9b";

// Reads a whole file as bytes; a file that cannot be opened, such as an absent write-ahead log,
// yields an empty string.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// A stack whose cloud providers are this machine's fake server.
struct ProviderStack {
  // The fake answers the model listing that a key test calls; the base URL variable is set only
  // around the stack's construction and cleared right after, so later stacks in the process are
  // not pointed at this fake.
  ProviderStack() {
    fake.on("/v1/models", {200, R"({"object":"list","data":[{"id":"gpt-4o-mini","object":"model"}]})"});
    ::setenv("TULLY_OPENAI_BASE_URL", (fake.base_url() + "/v1").c_str(), 1);
    // Request logging is switched on so the secret test can check that log lines never carry the
    // key.
    stack = std::make_unique<KeyedStack>("tully-settings", [](Config& config) { config.log_requests = true; });
    ::unsetenv("TULLY_OPENAI_BASE_URL");
  }
  // Declared before stack, so the fake server is constructed first and destroyed last, outliving
  // every request the stack sends to it.
  FakeHttpServer fake;
  std::unique_ptr<KeyedStack> stack;
};

TEST(Settings, StartsWithEveryDefault) {
  KeyedStack stack("tully-settings");
  auto result = stack.client.get("/api/settings");
  ASSERT_EQ(result.status, 200);
  auto settings = result.json();
  EXPECT_EQ(settings.at("id"), "default");
  EXPECT_EQ(settings.at("preferredProvider"), "local");
  // These counts pin the size of each shipped default list; changing a default means changing the
  // matching number here.
  EXPECT_EQ(settings.at("aiRouting").size(), 9u);
  EXPECT_EQ(settings.at("jobTaxonomy").at("keywords").size(), 112u);
  EXPECT_EQ(settings.at("jobTaxonomy").at("studioRules").size(), 68u);
  EXPECT_EQ(settings.at("automationSettings").at("jobProviders").at("gamingPortals").size(), 6u);
  // A fresh stack has no stored secrets, so every has* flag is false.
  for (const char* flag : {"hasGeminiKey", "hasOpenaiKey", "hasClaudeKey", "hasHuggingfaceToken",
                           "hasEmailTransportPassword"})
    EXPECT_EQ(settings.at(flag), false) << flag;
  // The settings object is returned bare, not wrapped in a data or error envelope.
  EXPECT_FALSE(settings.contains("data"));
  EXPECT_FALSE(settings.contains("error"));
}

TEST(Settings, MergesPartialUpdatesAndRefusesInvalidOnes) {
  KeyedStack stack("tully-settings");
  auto before = stack.client.get("/api/settings").json();

  ASSERT_EQ(stack.client.put("/api/settings", {{"theme", "business"}}).status, 200);
  nlohmann::json speech = before.at("automationSettings").at("speech");
  speech["locale"] = "fr-FR";
  // Only speech is sent inside automationSettings, so the merge must be deep: sibling members keep
  // their values, which the comparison below checks by removing speech from both copies.
  ASSERT_EQ(stack.client.put("/api/settings", {{"automationSettings", {{"speech", speech}}}}).status, 200);

  auto after = stack.client.get("/api/settings").json();
  EXPECT_EQ(after.at("theme"), "business");
  EXPECT_EQ(after.at("automationSettings").at("speech").at("locale"), "fr-FR");
  // Sending only the speech profile keeps the rest of the automation settings.
  auto kept = after.at("automationSettings");
  kept.erase("speech");
  auto original = before.at("automationSettings");
  original.erase("speech");
  EXPECT_EQ(kept, original);

  // A valid theme is paired with an invalid language to show the whole update is validated before
  // anything is stored.
  auto rejected = stack.client.put("/api/settings", {{"theme", "corporate"}, {"language", "xx-XX"}});
  EXPECT_EQ(rejected.status, 422);
  EXPECT_EQ(rejected.json().at("error"), "invalid_field");
  EXPECT_FALSE(rejected.json().at("details").at("errors").empty());
  EXPECT_EQ(stack.client.get("/api/settings").json().at("theme"), "business") << "a refused change stores nothing";

  // A body that parses as JSON but is not an object is a 400, distinct from the 422 for a field
  // that fails validation.
  EXPECT_EQ(stack.client.request("PUT", "/api/settings", "[]").status, 400);
}

TEST(Settings, ReplacesTheJobTaxonomy) {
  KeyedStack stack("tully-settings");
  nlohmann::json taxonomy = nlohmann::json::parse(R"({
    "keywords": [{"id": "kw-1", "category": "technology", "label": "Godot", "synonyms": ["GDScript"],
                  "sortOrder": 0, "enabled": true}],
    "studioRules": [{"id": "r-1", "studioType": "Indie", "keyword": "indie", "sortOrder": 0, "enabled": true}]
  })");
  // The job-taxonomy route replaces the lists outright: 112 default keywords become the single one
  // sent.
  ASSERT_EQ(stack.client.put("/api/settings/job-taxonomy", taxonomy).status, 200);
  auto stored = stack.client.get("/api/settings").json().at("jobTaxonomy");
  ASSERT_EQ(stored.at("keywords").size(), 1u);
  EXPECT_EQ(stored.at("keywords")[0].at("label"), "Godot");
  EXPECT_EQ(stored.at("studioRules").size(), 1u);
}

TEST(Secrets, AStoredKeyNeverLeavesTheStackInClearText) {
  ProviderStack providers;
  auto& stack = *providers.stack;
  ::testing::internal::CaptureStderr();
  // Stderr capture starts before the first request, so every log line from here on lands in the
  // captured text.
  auto saved = stack.client.put("/api/settings/api-keys", {{"openaiApiKey", kOpenAiKey}});
  ASSERT_EQ(saved.status, 200);
  auto settings = stack.client.get("/api/settings");
  auto exported = stack.client.get("/api/settings/export");
  // A masked or blank key tests the stored credential.
  auto masked = stack.client.post("/api/settings/test-api-key",
                                  {{"provider", "openai"}, {"key", settings.json().at("openaiApiKey")}});
  auto blank = stack.client.post("/api/settings/test-api-key", {{"provider", "openai"}, {"key", ""}});
  // Flushing before reading stderr makes sure buffered log lines are in the captured text.
  log_flush();
  std::string log = ::testing::internal::GetCapturedStderr();
  // This proves logging was active, so the absence check on the key below means something.
  EXPECT_NE(log.find("PUT /api/settings/api-keys 200"), std::string::npos) << "the requests were logged";

  EXPECT_EQ(settings.json().at("hasOpenaiKey"), true);
  // Every response, including the export and both key tests, is scanned for the clear key.
  for (const auto* response : {&saved, &settings, &exported, &masked, &blank})
    EXPECT_EQ(response->body.find(kOpenAiKey), std::string::npos) << response->body;
  EXPECT_EQ(log.find(kOpenAiKey), std::string::npos);

  EXPECT_EQ(masked.json().at("valid"), true) << masked.body;
  EXPECT_EQ(blank.json().at("valid"), true) << blank.body;
  // Exactly two outbound requests, one per key test, and each carries the real stored key in its
  // bearer header although neither request sent it.
  auto requests = providers.fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) EXPECT_EQ(request.headers.at("authorization"), std::string("Bearer ") + kOpenAiKey);

  // The mask sent back as a key does not overwrite the stored key.
  ASSERT_EQ(stack.client.put("/api/settings/api-keys", {{"openaiApiKey", settings.json().at("openaiApiKey")}}).status, 200);
  // A blank test after saving the mask shows which key is now stored.
  stack.client.post("/api/settings/test-api-key", {{"provider", "openai"}, {"key", ""}});
  EXPECT_EQ(providers.fake.requests().back().headers.at("authorization"), std::string("Bearer ") + kOpenAiKey);

  // The successful key test is recorded as the OpenAI provider's diagnostic in the settings.
  auto diagnostics = stack.client.get("/api/settings").json().at("providerDiagnostics");
  EXPECT_EQ(diagnostics.at("openai").at("code"), "healthy");

  // The database file and its write-ahead log are read raw, so the key must not appear in clear
  // text anywhere on disk.
  std::string stored = file_bytes(stack.dir / "tullyforge.db") + file_bytes(stack.dir / "tullyforge.db-wal");
  EXPECT_EQ(stored.find(kOpenAiKey), std::string::npos);
}

TEST(Secrets, TheSmtpPasswordIsFlaggedAndAnEmptyOneClearsIt) {
  KeyedStack stack("tully-settings");
  ASSERT_EQ(stack.client.put("/api/settings/api-keys", {{"emailTransportPassword", "hunter2-smtp"}}).status, 200);
  auto settings = stack.client.get("/api/settings");
  EXPECT_EQ(settings.json().at("hasEmailTransportPassword"), true);
  EXPECT_EQ(settings.body.find("hunter2-smtp"), std::string::npos);
  // An empty password removes the stored one, turning the flag back to false.
  ASSERT_EQ(stack.client.put("/api/settings/api-keys", {{"emailTransportPassword", ""}}).status, 200);
  EXPECT_EQ(stack.client.get("/api/settings").json().at("hasEmailTransportPassword"), false);
}

TEST(TestApiKey, ReportsEachLocalEndpointDiagnostic) {
  // Three fakes give a model list, an empty list, and a server for the timeout case; the 500 ms
  // provider_timeout_ms lets that case end in about half a second.
  FakeHttpServer healthy, empty, silent;
  healthy.on("/v1/models", {200, R"({"object":"list","data":[{"id":"llama3.2"},{"id":"qwen2.5"}]})"});
  empty.on("/v1/models", {200, R"({"object":"list","data":[]})"});
  silent.on("/v1/models", {200, "", true});
  auto dir = fresh_temp_dir("tully-probe");
  Config config = test_config(dir);
  // The stack runs with authentication off and is built directly from test_config rather than as a
  // KeyedStack.
  config.auth_disabled = true;
  config.provider_timeout_ms = 500;
  RunningStack running(config);
  Client client = running.client();

  struct Case {
    std::string name, endpoint, model, code;
    bool valid;
  };
  const Case cases[] = {
      {"healthy", healthy.base_url() + "/v1", "qwen2.5", "healthy", true},
      {"first model when none given", healthy.base_url() + "/v1", "", "healthy", true},
      {"invalid model", healthy.base_url() + "/v1", "mistral", "invalid-model", false},
      {"empty model list", empty.base_url() + "/v1", "", "empty-model-list", false},
      {"unreachable", "http://127.0.0.1:1/v1", "", "unreachable", false},
      {"timeout", silent.base_url() + "/v1", "", "timeout", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json body = {{"provider", "local"}, {"key", c.endpoint}};
    // The model is sent only when a case names one, so the empty-model cases exercise the default
    // choice.
    if (!c.model.empty()) body["model"] = c.model;
    auto result = client.post("/api/settings/test-api-key", body);
    ASSERT_EQ(result.status, 200) << result.body;
    auto answer = result.json();
    EXPECT_EQ(answer.at("valid"), c.valid);
    EXPECT_EQ(answer.at("diagnosticCode"), c.code);
    EXPECT_FALSE(answer.at("message").get<std::string>().empty());
    // Each probe also updates the stored local diagnostic, so the settings always show the latest
    // outcome.
    EXPECT_EQ(client.get("/api/settings").json().at("providerDiagnostics").at("local").at("code"), c.code);
  }
  // With no model named, the first listed model is selected: of the two listed, the first one
  // wins.
  auto models = client.post("/api/settings/test-api-key", {{"provider", "local"}, {"key", healthy.base_url() + "/v1"}});
  EXPECT_EQ(models.json().at("availableModels"), (nlohmann::json{"llama3.2", "qwen2.5"}));
  EXPECT_EQ(models.json().at("selectedModel"), "llama3.2");
  // An unknown provider name is refused with 422.
  EXPECT_EQ(client.post("/api/settings/test-api-key", {{"provider", "nobody"}, {"key", "x"}}).status, 422);
}

TEST(Profile, MergesPartialUpdatesAndClearsEmptyMembers) {
  KeyedStack stack("tully-profile");
  auto initial = stack.client.get("/api/user/profile");
  ASSERT_EQ(initial.status, 200);
  EXPECT_EQ(initial.json().at("id"), "default");
  EXPECT_EQ(initial.json().at("name"), "");

  auto saved = stack.client.put("/api/user/profile", {{"name", "Alex Doe"}, {"email", "alex@example.com"},
                                                      {"technicalSkills", {"C++", "Unreal Engine"}}});
  ASSERT_EQ(saved.status, 200);
  EXPECT_EQ(saved.json().at("email"), "alex@example.com");
  // This update sends two members; email, not sent, keeps its earlier value.
  auto merged = stack.client.put("/api/user/profile", {{"name", "Alex D."}, {"currentRole", "Gameplay Programmer"}}).json();
  EXPECT_EQ(merged.at("email"), "alex@example.com") << "members not sent are kept";
  EXPECT_EQ(merged.at("currentRole"), "Gameplay Programmer");
  // An empty string removes the member from the profile rather than storing it empty.
  auto cleared = stack.client.put("/api/user/profile", {{"currentRole", ""}}).json();
  EXPECT_FALSE(cleared.contains("currentRole"));
  // The PUT reply equals what a later GET returns.
  EXPECT_EQ(stack.client.get("/api/user/profile").json(), cleared);
}

TEST(WorkspaceBackup, ExportsWithoutSecretsAndImportsAllOrNothing) {
  KeyedStack stack("tully-backup");
  ASSERT_EQ(stack.client.put("/api/user/profile", {{"name", "Alex Doe"}, {"email", "alex@example.com"}}).status, 200);
  ASSERT_EQ(stack.client.put("/api/settings", {{"theme", "business"}}).status, 200);
  ASSERT_EQ(stack.client.put("/api/settings/api-keys", {{"geminiApiKey", "AIza-test-secret-0123456789"}}).status, 200);

  auto exported = stack.client.get("/api/settings/export");
  ASSERT_EQ(exported.status, 200);
  auto document = exported.json();
  // The export carries a version string and an exportedAt timestamp ending in Z.
  EXPECT_TRUE(document.at("version").is_string());
  EXPECT_TRUE(document.at("exportedAt").get<std::string>().ends_with("Z"));
  EXPECT_EQ(exported.body.find("AIza-test-secret"), std::string::npos);
  // Neither the stored API key nor the stack's own key may appear in the exported text.
  EXPECT_EQ(exported.body.find(stack.key), std::string::npos);
  // The export is sent as a download attachment.
  EXPECT_NE(exported.header("content-disposition").find("attachment"), std::string::npos);

  // Changes made after the export give the import something to undo.
  ASSERT_EQ(stack.client.put("/api/user/profile", {{"name", "Someone Else"}}).status, 200);
  ASSERT_EQ(stack.client.put("/api/settings", {{"theme", "corporate"}}).status, 200);

  auto newer = document;
  newer["version"] = "99";
  // A newer version is refused with 422 and a profile that is not an object with some 4xx; neither
  // touches stored data.
  EXPECT_EQ(stack.client.post("/api/settings/import", newer).status, 422);
  auto broken = document;
  broken["profile"] = "not a record";
  EXPECT_GE(stack.client.post("/api/settings/import", broken).status, 400);
  EXPECT_EQ(stack.client.get("/api/user/profile").json().at("name"), "Someone Else") << "a refused import changes nothing";

  // The original document imports and restores the earlier profile name and theme.
  ASSERT_EQ(stack.client.post("/api/settings/import", document).status, 200);
  EXPECT_EQ(stack.client.get("/api/user/profile").json().at("name"), "Alex Doe");
  auto settings = stack.client.get("/api/settings").json();
  EXPECT_EQ(settings.at("theme"), "business");
  // The export held no secrets, yet the Gemini key flag stays true, so importing leaves stored
  // credentials in place.
  EXPECT_EQ(settings.at("hasGeminiKey"), true) << "stored secrets survive an import";
}

}  // namespace
}  // namespace tully::testing
