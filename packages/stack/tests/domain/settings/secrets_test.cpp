/*
 * Tests how setting updates handle secrets. apply_api_keys_update and apply_settings_update return
 * a SettingsChange: the new record, a separate list of secret writes, and errors.
 * public_settings_view masks stored keys and adds has* flags. read_test_api_key_body resolves a
 * probe target from a body, the settings and a SecretReader. record_provider_diagnostic stores a
 * probe's outcome, which an endpoint change may then drop.
 */
#include <gtest/gtest.h>

#include <map>

#include "ai/fake_http_server.hpp"
#include "domain/settings/settings.hpp"

namespace tully::domain {
namespace {

// Collapses the secret list into a map keyed by field; a std::nullopt value means the secret is
// deleted.
std::map<SecretField, std::optional<std::string>> changes_of(const SettingsChange& change) {
  std::map<SecretField, std::optional<std::string>> out;
  for (const auto& secret : change.secrets) out[secret.field] = secret.value;
  return out;
}

TEST(ApiKeysUpdate, SetupBodyStoresKeysEndpointAndModel) {
  SettingsChange change =
      apply_api_keys_update(default_settings(), {{"localModelEndpoint", " http://localhost:11434/ "},
                                                 {"localModelName", " llama3.2 "},
                                                 {"openaiApiKey", " sk-test-1 "},
                                                 {"huggingfaceToken", "hf_abc"}});
  // Leading and trailing spaces are trimmed, and the bare endpoint gains /v1.
  ASSERT_TRUE(change.ok());
  EXPECT_EQ(change.record["localModelEndpoint"], "http://localhost:11434/v1");
  EXPECT_EQ(change.record["localModelName"], "llama3.2");
  auto secrets = changes_of(change);
  // Only the two keys are secret writes; the endpoint and model name go into the record instead.
  EXPECT_EQ(secrets.size(), 2u);
  EXPECT_EQ(secrets[SecretField::openai_api_key], "sk-test-1");
  EXPECT_EQ(secrets[SecretField::huggingface_token], "hf_abc");
  // The key's text must never reach the stored record.
  EXPECT_EQ(change.record.dump().find("sk-test-1"), std::string::npos);
}

// For API keys, the mask, whitespace, an empty string and null all mean "leave as stored", so no
// secret write results.
TEST(ApiKeysUpdate, MaskOrBlankNeverOverwritesAStoredKey) {
  SettingsChange change = apply_api_keys_update(default_settings(), {{"geminiApiKey", std::string(kSecretMask)},
                                                                     {"claudeApiKey", "   "},
                                                                     {"openaiApiKey", ""},
                                                                     {"huggingfaceToken", nullptr}});
  ASSERT_TRUE(change.ok());
  EXPECT_TRUE(change.secrets.empty());
}

// The email password follows different rules. An empty string deletes it (a std::nullopt write),
// and a typed value keeps its spaces, unlike the trimmed API keys.
TEST(ApiKeysUpdate, EmptyPasswordDeletesItAndATypedOneIsKeptAsTyped) {
  auto cleared = changes_of(apply_api_keys_update(default_settings(), {{"emailTransportPassword", ""}}));
  ASSERT_EQ(cleared.count(SecretField::email_transport_password), 1u);
  EXPECT_EQ(cleared[SecretField::email_transport_password], std::nullopt);

  auto saved = changes_of(apply_api_keys_update(default_settings(), {{"emailTransportPassword", " p@ss word "}}));
  EXPECT_EQ(saved[SecretField::email_transport_password], " p@ss word ");
}

TEST(ApiKeysUpdate, BlankModelNameClearsItAndARemoteEndpointIsRejected) {
  json stored = default_settings();
  stored["localModelEndpoint"] = "http://localhost:8080/v1";
  stored["localModelName"] = "mistral";
  SettingsChange cleared = apply_api_keys_update(stored, {{"localModelName", ""}});
  ASSERT_TRUE(cleared.ok());
  // An empty model name removes the member, while the stored endpoint is kept.
  EXPECT_FALSE(cleared.record.contains("localModelName"));
  EXPECT_EQ(cleared.record["localModelEndpoint"], "http://localhost:8080/v1");

  // The whole body is rejected, so even the valid openai key in it is not written and the old
  // endpoint stays.
  SettingsChange remote = apply_api_keys_update(
      stored, {{"localModelEndpoint", "http://example.org:11434/v1"}, {"openaiApiKey", "sk-would-be-lost"}});
  ASSERT_FALSE(remote.ok());
  EXPECT_EQ(remote.errors[0].field, "localModelEndpoint");
  EXPECT_TRUE(remote.secrets.empty());  // nothing of a rejected body is stored
  EXPECT_EQ(remote.record["localModelEndpoint"], "http://localhost:8080/v1");
}

TEST(ApiKeysUpdate, KeysThatWouldBreakAnHttpHeaderAreRejected) {
  SettingsChange change = apply_api_keys_update(default_settings(), {{"claudeApiKey", "sk-ant\r\nX-Other: 1"}});
  ASSERT_FALSE(change.ok());
  EXPECT_EQ(change.errors[0].field, "claudeApiKey");
  // The error message must not echo the rejected key.
  EXPECT_EQ(change.errors[0].message.find("sk-ant"), std::string::npos);
}

TEST(SettingsView, MasksStoredKeysAndFlagsEverySecret) {
  SettingsChange change =
      apply_settings_update(default_settings(), {{"theme", "business"}, {"geminiApiKey", "AIza-secret-value"}});
  ASSERT_TRUE(change.ok());
  EXPECT_EQ(changes_of(change)[SecretField::gemini_api_key], "AIza-secret-value");

  // The second argument lists which secret fields are stored. It alone decides the mask and the
  // has* flags, whatever the record holds.
  json view = public_settings_view(change.record, {SecretField::gemini_api_key, SecretField::email_transport_password});
  EXPECT_EQ(view["geminiApiKey"], kSecretMask);
  // openaiApiKey is not stored, so the view omits the member rather than masking it.
  EXPECT_FALSE(view.contains("openaiApiKey"));
  // The email password never appears in the view, even masked; only hasEmailTransportPassword
  // reports it.
  EXPECT_FALSE(view.contains("emailTransportPassword"));
  EXPECT_EQ(view["hasGeminiKey"], true);
  EXPECT_EQ(view["hasOpenaiKey"], false);
  EXPECT_EQ(view["hasClaudeKey"], false);
  EXPECT_EQ(view["hasHuggingfaceToken"], false);
  EXPECT_EQ(view["hasEmailTransportPassword"], true);
  // hasLocalKey stays false until an endpoint is set in the record.
  EXPECT_EQ(view["hasLocalKey"], false);
  EXPECT_EQ(view["theme"], "business");
  EXPECT_EQ(view.dump().find("AIza-secret-value"), std::string::npos);
  EXPECT_EQ(settings_for_export(view).dump().find("AIza"), std::string::npos);

  json with_endpoint =
      apply_api_keys_update(change.record, {{"localModelEndpoint", "http://127.0.0.1:1234/v1"}}).record;
  // Once the record has an endpoint, hasLocalKey becomes true even when no secret field is stored.
  EXPECT_EQ(public_settings_view(with_endpoint, {})["hasLocalKey"], true);
}

// Sending a view back must be a no-op. Masks and has* flags are not taken as new keys, and the
// record equals the defaults.
TEST(SettingsView, AViewSentBackAsABodyChangesNoSecret) {
  json view = public_settings_view(default_settings(), {SecretField::openai_api_key, SecretField::claude_api_key});
  SettingsChange change = apply_settings_update(default_settings(), view);
  ASSERT_TRUE(change.ok()) << change.errors[0].field;
  EXPECT_TRUE(change.secrets.empty());
  EXPECT_EQ(change.record, default_settings());
}

TEST(TestApiKeyBody, MaskOrBlankTestsTheStoredCredential) {
  json settings = default_settings();
  settings["localModelEndpoint"] = "http://localhost:8080/v1";
  settings["localModelName"] = "qwen";
  SecretReader stored = [](SecretField field) -> std::optional<std::string> {
    if (field == SecretField::openai_api_key) return "sk-stored";
    return std::nullopt;
  };
  struct Case {
    json body;
    ai::Provider provider;
    std::string credential;
    std::string model;
  };
  // A mask or blank key falls back to the stored credential, and a typed key is trimmed. gemini
  // with nothing stored gets an empty credential. For local, the credential is the endpoint, and
  // localModelName is used only when the body gives no endpoint of its own.
  for (const Case& c :
       {Case{{{"provider", "openai"}, {"key", std::string(kSecretMask)}}, ai::Provider::openai, "sk-stored", ""},
        Case{{{"provider", "openai"}, {"key", ""}, {"model", "gpt-4o"}}, ai::Provider::openai, "sk-stored", "gpt-4o"},
        Case{{{"provider", "openai"}, {"key", " sk-typed "}}, ai::Provider::openai, "sk-typed", ""},
        Case{{{"provider", "gemini"}}, ai::Provider::gemini, "", ""},
        Case{{{"provider", "local"}, {"key", ""}}, ai::Provider::local, "http://localhost:8080/v1", "qwen"},
        Case{{{"provider", "local"}, {"key", "http://127.0.0.1:9/v1"}},
             ai::Provider::local,
             "http://127.0.0.1:9/v1",
             ""},
        Case{{{"provider", "local"}, {"key", "http://127.0.0.1:9/v1"}, {"model", "m"}},
             ai::Provider::local,
             "http://127.0.0.1:9/v1",
             "m"}}) {
    ProbeRequest request = read_test_api_key_body(c.body, settings, stored);
    ASSERT_TRUE(request.target) << c.body.dump();
    EXPECT_EQ(request.target->provider, c.provider);
    EXPECT_EQ(request.target->credential, c.credential) << c.body.dump();
    EXPECT_EQ(request.target->model, c.model);
  }
  EXPECT_EQ(read_test_api_key_body({{"provider", "local"}}, default_settings(), stored).target->credential,
            "http://localhost:11434/v1");
  // An unknown provider or a non-string key yields no target.
  EXPECT_FALSE(read_test_api_key_body({{"provider", "skynet"}}, settings, stored).target);
  EXPECT_FALSE(read_test_api_key_body({{"provider", "openai"}, {"key", 5}}, settings, stored).target);
}

TEST(ProviderDiagnostics, AProbeIsKeptAndALocalOneIsDroppedWhenTheEndpointMoves) {
  testing::FakeHttpServer server;
  server.on("/v1/models", {200, testing::ai_fixture("local_models.json")});
  std::string endpoint = server.base_url() + "/v1";

  json settings = apply_api_keys_update(default_settings(), {{"localModelEndpoint", endpoint}}).record;
  // The local probe needs no stored secret, so an empty SecretReader is passed.
  ProbeRequest request = read_test_api_key_body({{"provider", "local"}, {"key", ""}}, settings, {});
  ASSERT_TRUE(request.target);
  ai::ProbeResult result = ai::probe_provider(*request.target, {});
  ASSERT_TRUE(result.valid()) << result.message;

  // The probe result is written under providerDiagnostics keyed by provider, together with the
  // endpoint it tested.
  settings = record_provider_diagnostic(settings, result);
  const json& local = settings["providerDiagnostics"]["local"];
  EXPECT_EQ(local["code"], "healthy");
  EXPECT_EQ(local["endpoint"], endpoint);
  EXPECT_EQ(local["availableModels"].size(), 2u);

  // A trailing slash counts as the same endpoint, so the local diagnostic survives; a different
  // endpoint discards it.
  json same = apply_api_keys_update(settings, {{"localModelEndpoint", endpoint + "/"}}).record;
  EXPECT_TRUE(same["providerDiagnostics"].contains("local"));
  json moved = apply_api_keys_update(settings, {{"localModelEndpoint", "http://localhost:9999/v1"}}).record;
  EXPECT_FALSE(moved["providerDiagnostics"].contains("local"));
}

}  // namespace
}  // namespace tully::domain
