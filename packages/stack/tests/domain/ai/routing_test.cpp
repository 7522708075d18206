/*
 * Tests the routing functions that decide a call's plan: which providers it tries and in what
 * order, and which model each attempt uses. It also covers the refusal message when nothing is
 * configured, how configured providers follow the public settings flags, the timeout bounds and
 * the wait before a retry. Every case feeds plain JSON settings and a provider set to a function
 * and compares the plan or value it returns. No network or database is involved.
 */
#include "domain/ai/routing.hpp"

#include <gtest/gtest.h>

#include "domain/settings/settings.hpp"

namespace tully::domain {
namespace {

using nlohmann::json;
using ai::Provider;
using std::chrono::milliseconds;
using std::chrono::seconds;

// All five providers, in the order the plans use for the providers left after the routed and
// preferred ones.
const ConfiguredProviders kAll = {Provider::local, Provider::gemini, Provider::claude, Provider::openai,
                                  Provider::huggingface};

// Reduces a plan to its provider ids so that a whole order is compared in one EXPECT_EQ.
std::vector<std::string> providers_of(const AttemptPlan& plan) {
  std::vector<std::string> ids;
  for (const auto& attempt : plan.attempts) ids.emplace_back(ai::provider_id(attempt.provider));
  return ids;
}

TEST(AiRoutingPlan, TriesRoutedThenPreferredThenOtherConfiguredInCatalogueOrder) {
  struct Case {
    const char* name;
    json settings;
    ConfiguredProviders configured;
    std::vector<std::string> expected;
  };
  // Plans try the purpose's route first, then preferredProvider, then each remaining configured
  // provider. Duplicates and unconfigured providers are skipped. With claude preferred and openai
  // routed over all five, the order is openai, claude, local, gemini, huggingface.
  const Case cases[] = {
      {"routed, preferred, then the rest with local first",
       {{"preferredProvider", "claude"}, {"aiRouting", {{"resume", {{"provider", "openai"}}}}}},
       kAll,
       {"openai", "claude", "local", "gemini", "huggingface"}},
      {"preferred equal to routed is tried once",
       {{"preferredProvider", "gemini"}, {"aiRouting", {{"resume", {{"provider", "gemini"}}}}}},
       kAll,
       {"gemini", "local", "claude", "openai", "huggingface"}},
      {"unconfigured routed provider is skipped",
       {{"preferredProvider", "claude"}, {"aiRouting", {{"resume", {{"provider", "openai"}}}}}},
       {Provider::claude, Provider::huggingface},
       {"claude", "huggingface"}},
      {"unconfigured preferred provider is skipped",
       {{"preferredProvider", "claude"}, {"aiRouting", {{"resume", {{"provider", "huggingface"}}}}}},
       {Provider::huggingface, Provider::openai, Provider::local},
       {"huggingface", "local", "openai"}},
      {"only local configured",
       {{"preferredProvider", "openai"}, {"aiRouting", {{"resume", {{"provider", "openai"}}}}}},
       {Provider::local},
       {"local"}},
      {"no routing stored: local for every purpose",
       {{"preferredProvider", "openai"}},
       {Provider::openai, Provider::local},
       {"local", "openai"}},
      {"another purpose keeps its own route",
       {{"preferredProvider", "local"},
        {"aiRouting", {{"resume", {{"provider", "openai"}}}, {"coverLetter", {{"provider", "gemini"}}}}}},
       {Provider::openai, Provider::gemini},
       {"openai", "gemini"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case has a configured provider, so no failure and no message are expected.
    const AttemptPlan plan = plan_attempts("resume", c.settings, c.configured);
    EXPECT_EQ(providers_of(plan), c.expected);
    EXPECT_FALSE(plan.failure.has_value());
    EXPECT_TRUE(plan.message.empty());
  }
}

TEST(AiRoutingPlan, ModelOfEachAttempt) {
  // openai has a selected model, claude only a list whose first entry is blank, gemini an empty
  // list, and huggingface no diagnostic. Together they give each cloud model rule a case.
  const json diagnostics = {
      {"openai", {{"code", "healthy"}, {"selectedModel", "gpt-4.1"}, {"availableModels", {"gpt-4o", "o3"}}}},
      {"claude", {{"code", "healthy"}, {"availableModels", {"  ", "claude-listed"}}}},
      {"gemini", {{"code", "error"}, {"availableModels", json::array()}}},
  };
  struct Case {
    const char* name;
    std::string purpose;
    json settings;
    Provider provider;
    std::string model;
    bool detect = false;
  };
  // The rules in order: the route entry's own model; preferredModel, only for chat. For local,
  // localModelName or else detection. For cloud, the diagnostic's selected model, then the first
  // non-blank listed model, then the first catalogue hint.
  const Case cases[] = {
      {"routed entry's model", "resume",
       {{"aiRouting", {{"resume", {{"provider", "openai"}, {"model", "gpt-routed"}}}}}}, Provider::openai,
       "gpt-routed"},
      {"chat takes preferredModel when its entry has none", "chat",
       {{"preferredProvider", "openai"},
        {"preferredModel", "gpt-preferred"},
        {"aiRouting", {{"chat", {{"provider", "openai"}}}}}},
       Provider::openai, "gpt-preferred"},
      {"another purpose ignores preferredModel", "resume",
       {{"preferredProvider", "openai"},
        {"preferredModel", "gpt-preferred"},
        {"aiRouting", {{"resume", {{"provider", "openai"}}}}}},
       Provider::openai, "gpt-4.1"},
      {"routed local without a model takes localModelName", "resume",
       {{"localModelName", "qwen3"}, {"aiRouting", {{"resume", {{"provider", "local"}}}}}}, Provider::local, "qwen3"},
      {"fallback local takes localModelName, not the routed model", "resume",
       {{"localModelName", "qwen3"}, {"aiRouting", {{"resume", {{"provider", "openai"}, {"model", "gpt-x"}}}}}},
       Provider::local, "qwen3"},
      {"local without localModelName is detected", "resume",
       {{"aiRouting", {{"resume", {{"provider", "openai"}}}}}}, Provider::local, "", true},
      {"cloud: the diagnostic's selected model", "resume", {}, Provider::openai, "gpt-4.1"},
      {"cloud: else the first listed model that is not blank", "resume", {}, Provider::claude, "claude-listed"},
      {"cloud: else the first catalogue hint (empty list)", "resume", {}, Provider::gemini, "gemini-2.0-flash-exp"},
      {"cloud: else the first catalogue hint (no diagnostic)", "resume", {}, Provider::huggingface,
       "Qwen/Qwen2.5-7B-Instruct"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A case written with {} leaves settings as null JSON, so it becomes an object before the
    // diagnostics are added.
    json settings = c.settings.is_null() ? json::object() : c.settings;
    settings["providerDiagnostics"] = diagnostics;
    const AttemptPlan plan = plan_attempts(c.purpose, settings, kAll);
    const PlannedAttempt* found = nullptr;
    for (const auto& attempt : plan.attempts) {
      // Keeps the attempt for the provider under test, whatever its place in the plan.
      if (attempt.provider == c.provider) found = &attempt;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->model, c.model);
    EXPECT_EQ(found->detect_model, c.detect);
  }
}

TEST(AiRoutingPlan, EveryAttemptHasAModelOrAsksForDetection) {
  // With empty settings, every purpose plans all five providers. Only local asks for detection,
  // and each cloud attempt takes a model from the catalogue hints.
  for (auto purpose : ai::kPurposes) {
    SCOPED_TRACE(std::string(purpose));
    const AttemptPlan plan = plan_attempts(purpose, json::object(), kAll);
    ASSERT_EQ(plan.attempts.size(), 5u);
    for (const auto& attempt : plan.attempts) {
      // The model is empty exactly when detection is asked for, so the two never agree.
      EXPECT_NE(attempt.model.empty(), !attempt.detect_model) << ai::provider_id(attempt.provider);
      EXPECT_EQ(attempt.detect_model, attempt.provider == Provider::local);
    }
  }
}

TEST(AiRoutingPlan, NothingConfiguredFailsAtOnceNamingTheSettingOfTheRoutedProvider) {
  struct Case {
    const char* routed;
    std::string message;
  };
  const Case cases[] = {
      {"local",
       "Set the local model endpoint in Settings → AI Providers → Local Model, or add an API key for a cloud "
       "provider."},
      {"openai", "Add an API key for OpenAI in Settings → AI Providers, or set the local model endpoint there."},
      {"gemini", "Add an API key for Google Gemini in Settings → AI Providers, or set the local model endpoint there."},
      {"claude",
       "Add an API key for Anthropic Claude in Settings → AI Providers, or set the local model endpoint there."},
      {"huggingface",
       "Add an API key for Hugging Face in Settings → AI Providers, or set the local model endpoint there."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.routed);
    // claude is preferred in every case, yet the message names only the routed provider's setting.
    const json settings = {{"preferredProvider", "claude"}, {"aiRouting", {{"chat", {{"provider", c.routed}}}}}};
    // An empty configured set gives no attempts and a not_configured failure, while the routed
    // provider is still recorded.
    const AttemptPlan plan = plan_attempts("chat", settings, {});
    EXPECT_TRUE(plan.attempts.empty());
    EXPECT_EQ(plan.routed, *ai::parse_provider(c.routed));
    ASSERT_TRUE(plan.failure.has_value());
    EXPECT_EQ(*plan.failure, ai::FailureKind::not_configured);
    EXPECT_EQ(plan.message, c.message);
  }
}

TEST(AiRoutingPlan, ConfiguredProvidersComeFromTheSettingsViewFlags) {
  struct Case {
    const char* name;
    json record;
    StoredSecrets stored;
    ConfiguredProviders expected;
  };
  // public_settings_view turns a stored record and a set of stored secrets into flags, and
  // configured_providers reads only those flags.
  const Case cases[] = {
      {"nothing stored", json::object(), {}, {}},
      {"a stored endpoint configures local", {{"localModelEndpoint", "http://127.0.0.1:11434/v1"}}, {},
       {Provider::local}},
      {"stored keys configure their providers", json::object(),
       {SecretField::openai_api_key, SecretField::huggingface_token},
       {Provider::openai, Provider::huggingface}},
      {"the mail password configures no provider", json::object(), {SecretField::email_transport_password}, {}},
      {"all", {{"localModelEndpoint", "http://127.0.0.1:11434/v1"}},
       {SecretField::gemini_api_key, SecretField::claude_api_key, SecretField::openai_api_key,
        SecretField::huggingface_token},
       kAll},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(configured_providers(public_settings_view(c.record, c.stored)), c.expected);
  }
  // A view that is not an object gives an empty set rather than an error.
  EXPECT_TRUE(configured_providers(json::array()).empty());
  EXPECT_TRUE(configured_providers(json{{"hasOpenaiKey", "true"}}).empty());  // only a real boolean counts
}

TEST(AiRoutingTimeout, StoredSecondsClampedToFiveToSixHundredUnderATenMinuteCeiling) {
  struct Case {
    const char* name;
    json settings;
    seconds idle;
  };
  // Stored values are clamped to 5 through 600 seconds and fractions are cut off, so 30.9 gives
  // 30. A value that is not a number, or settings that are not an object, give 60. The ceiling
  // stays at 10 minutes throughout.
  const Case cases[] = {
      {"absent: default", json::object(), seconds(60)},
      {"not a record", json::array(), seconds(60)},
      {"not a number", {{"aiRequestTimeoutSeconds", "90"}}, seconds(60)},
      {"inside", {{"aiRequestTimeoutSeconds", 90}}, seconds(90)},
      {"lowest", {{"aiRequestTimeoutSeconds", 5}}, seconds(5)},
      {"highest", {{"aiRequestTimeoutSeconds", 600}}, seconds(600)},
      {"below", {{"aiRequestTimeoutSeconds", 1}}, seconds(5)},
      {"zero", {{"aiRequestTimeoutSeconds", 0}}, seconds(5)},
      {"negative", {{"aiRequestTimeoutSeconds", -30}}, seconds(5)},
      {"above", {{"aiRequestTimeoutSeconds", 601}}, seconds(600)},
      {"huge", {{"aiRequestTimeoutSeconds", 1e300}}, seconds(600)},
      {"fraction", {{"aiRequestTimeoutSeconds", 30.9}}, seconds(30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AiTimeout timeout = ai_timeout(c.settings);
    EXPECT_EQ(timeout.idle, c.idle);
    EXPECT_EQ(timeout.ceiling, std::chrono::minutes(10));
  }
}

TEST(AiRoutingRetry, WaitBeforeEachRetry) {
  // 0.5 lies in the middle of the jitter range, so the base delay comes out unchanged.
  const Jitter none = [] { return 0.5; };  // the middle of the spread: the plain base delay
  const Jitter low = [] { return 0.0; };
  const Jitter high = [] { return 0.999; };
  const Jitter wild = [] { return 7.0; };  // a broken source cannot stretch the wait
  struct Case {
    const char* name;
    int retry;
    std::optional<seconds> retry_after;
    milliseconds remaining;
    Jitter jitter;
    std::optional<milliseconds> expected;
  };
  // Retries 0 and 1 wait 500 ms and 1000 ms; retry 2 or a negative retry gets none. Jitter moves
  // the wait around the base: 0.0 on retry 0 gives 400 ms, 0.999 on retry 1 gives 1200 ms, and 7.0
  // is held to that same top.
  const Case cases[] = {
      {"first retry: 0.5 s", 0, std::nullopt, milliseconds(60'000), none, milliseconds(500)},
      {"second retry: 1 s", 1, std::nullopt, milliseconds(60'000), none, milliseconds(1000)},
      {"no third retry", 2, std::nullopt, milliseconds(60'000), none, std::nullopt},
      {"no negative retry", -1, std::nullopt, milliseconds(60'000), none, std::nullopt},
      {"jitter low", 0, std::nullopt, milliseconds(60'000), low, milliseconds(400)},
      {"jitter high", 1, std::nullopt, milliseconds(60'000), high, milliseconds(1200)},
      {"jitter out of range is clamped", 1, std::nullopt, milliseconds(60'000), wild, milliseconds(1200)},
      {"no jitter source", 0, std::nullopt, milliseconds(60'000), nullptr, milliseconds(500)},
      {"backoff does not fit", 1, std::nullopt, milliseconds(900), none, std::nullopt},
      {"backoff filling all that is left leaves no time to ask", 0, std::nullopt, milliseconds(500), none,
       std::nullopt},
      {"Retry-After that fits", 0, seconds(3), milliseconds(10'000), none, milliseconds(3000)},
      {"Retry-After replaces the backoff on the second retry", 1, seconds(0), milliseconds(10'000), none,
       milliseconds(0)},
      {"Retry-After in the past: now", 0, seconds(-5), milliseconds(10'000), none, milliseconds(0)},
      {"Retry-After beyond what is left", 0, seconds(30), milliseconds(10'000), none, std::nullopt},
      {"Retry-After does not allow a third retry", 2, seconds(1), milliseconds(10'000), none, std::nullopt},
      {"time-out already spent", 0, std::nullopt, milliseconds(0), none, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A wait must leave time to ask afterwards: 1000 ms against 900 left is refused, and so is 500
    // against 500. Retry-After replaces the backoff, with a past value meaning now, but it must
    // fit and cannot add a third retry.
    EXPECT_EQ(retry_delay(c.retry, c.retry_after, c.remaining, c.jitter), c.expected);
  }
}

}  // namespace
}  // namespace tully::domain
