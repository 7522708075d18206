// The AI gateway against the fake providers, over the real transport, settings, secrets and database: each wire
// format's scenarios, the routing and fallback rules, cancellation and the usage the calls leave behind.
#include "domain/ai/gateway.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "domain/ai/usage.hpp"
#include "support/fake_provider.hpp"
#include "support/test_stack.hpp"

namespace tully::domain {
namespace {

using ai::FailureKind;
using ai::Provider;
using nlohmann::json;
using testing::FakeProvider;

// The exact text every fake returns on success. Its non-ASCII characters show that the reply comes
// through unchanged, and streamed cases compare the joined chunks to it.
const std::string kReply = "Hello from the fake — café ✨ 日本語.";

// One fake per wire-format flavour, shared by the whole file (each test resets them).
struct Fakes {
  // The first three fakes share one script and are told apart only by the --flavour argument.
  FakeProvider local{"openai_compatible.mjs", {"--flavour", "local"}};
  FakeProvider openai{"openai_compatible.mjs", {"--flavour", "openai"}};
  FakeProvider huggingface{"openai_compatible.mjs", {"--flavour", "huggingface"}};
  FakeProvider gemini{"gemini.mjs"};
  FakeProvider claude{"anthropic.mjs"};

  // Maps a provider to its fake. The trailing return only covers values outside the enum.
  FakeProvider& of(Provider provider) {
    switch (provider) {
      case Provider::local: return local;
      case Provider::openai: return openai;
      case Provider::huggingface: return huggingface;
      case Provider::gemini: return gemini;
      case Provider::claude: return claude;
    }
    return local;
  }
  void reset() {
    // Resets the fake of each provider in ai::kProviders, so every test starts with no recorded
    // requests.
    for (auto p : ai::kProviders) of(p).reset();
  }
};

// The key a test stores for a cloud provider: recognisable, so a leak would be found.
const char* key_member(Provider provider) {
  // Names the settings member that holds each cloud provider's key. Local gets an empty name
  // because configure stores an endpoint for it instead.
  switch (provider) {
    case Provider::gemini: return "geminiApiKey";
    case Provider::claude: return "claudeApiKey";
    case Provider::openai: return "openaiApiKey";
    case Provider::huggingface: return "huggingfaceToken";
    default: return "";
  }
}

// What a streamed call produced: the final outcome, every chunk joined in arrival order, and how
// many chunks came.
struct Streamed {
  AiOutcome outcome;
  std::string chunks;
  int chunk_count = 0;
};

class AiGatewayTest : public ::testing::Test {
 public:  // the routing table's set-up steps use the helpers
  // Starts the fakes once for the suite. It points each cloud provider's base URL variable at its
  // fake before any stack reads its config. Local needs no variable, since configure stores its
  // endpoint.
  static void SetUpTestSuite() {
    fakes_ = new Fakes();
    ::setenv("TULLY_OPENAI_BASE_URL", fakes_->openai.base_url().c_str(), 1);
    ::setenv("TULLY_HUGGINGFACE_BASE_URL", fakes_->huggingface.base_url().c_str(), 1);
    ::setenv("TULLY_GEMINI_BASE_URL", fakes_->gemini.base_url().c_str(), 1);
    ::setenv("TULLY_ANTHROPIC_BASE_URL", fakes_->claude.base_url().c_str(), 1);
  }
  // Frees the shared fakes after every test of the suite has run.
  static void TearDownTestSuite() {
    delete fakes_;
    fakes_ = nullptr;
  }

  // Each test gets a new data folder and a new running stack, so settings, secrets and database
  // start empty. Resetting the fakes first keeps an earlier test's requests out of the counts.
  void SetUp() override {
    fakes_->reset();
    dir_ = testing::fresh_temp_dir("tully-ai-gateway");
    stack_ = std::make_unique<testing::RunningStack>(testing::test_config(dir_));
  }
  void TearDown() override {
    // The stack is destroyed before its folder is removed. Errors from the removal are swallowed
    // through ec.
    stack_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  api::Services& services() { return stack_->stack->services(); }
  AiGateway& ai() { return services().ai; }
  Fakes& fakes() { return *fakes_; }

  // With no key given, the recognisable secret_key is stored so the leak checks can look for it.
  // Local gets the fake's URL as its endpoint in place of a key.
  void configure(Provider provider, const std::string& key = "") {
    if (provider == Provider::local) {
      services().workspace.update_api_keys({{"localModelEndpoint", fakes().local.base_url()}});
    } else {
      services().workspace.update_api_keys({{key_member(provider), key.empty() ? secret_key(provider) : key}});
    }
  }
  // For openai this gives "sk-test-openai-Zq7XsecretXq7Z". The Zq7X and Xq7Z ends are the
  // fragments the leak tests search for.
  static std::string secret_key(Provider provider) {
    return "sk-test-" + std::string(ai::provider_id(provider)) + "-Zq7XsecretXq7Z";
  }
  // Stores the route for one purpose. The fakes take the model name as the scenario to play, which
  // is why the tests route to models such as "answer" or "hold".
  void route(const std::string& purpose, Provider provider, const std::string& model) {
    services().workspace.update_settings(
        {{"aiRouting", {{purpose, {{"provider", ai::provider_id(provider)}, {"model", model}}}}}});
  }

  static std::vector<ai::ChatMessage> prompt() {
    return {{ai::Role::system, "You coach game developers."}, {ai::Role::user, "What should my portfolio show?"}};
  }

  // Runs one call for the resume purpose and blocks in wait until its outcome is known.
  AiOutcome complete(AiCallOptions options = {}) { return ai().complete("resume", prompt(), std::move(options))->wait(); }

  Streamed stream(AiCallOptions options = {}) {
    // The state is shared with the chunk callback through a shared_ptr, so it stays valid wherever
    // the callback runs. A copy is returned once wait has finished.
    auto streamed = std::make_shared<Streamed>();
    auto call = ai().stream("resume", prompt(), std::move(options), [streamed](std::string_view chunk) {
      streamed->chunks += chunk;
      ++streamed->chunk_count;
    });
    streamed->outcome = call->wait();
    return *streamed;
  }

  inline static Fakes* fakes_ = nullptr;
  std::filesystem::path dir_;
  std::unique_ptr<testing::RunningStack> stack_;
};

// Labels a successful outcome "answered", and any other outcome by its failure kind's id, matching
// the expected column of kScenarios.
std::string kind_of(const AiOutcome& outcome) {
  return outcome.ok() ? "answered" : std::string(ai::failure_kind_id(outcome.failure->kind));
}

// ---- each wire format over the scenarios ----

struct ScenarioCase {
  const char* scenario;
  bool stream;
  const char* expected;  // "answered" or the failure kind
  int requests;          // chat requests the provider received (retries included)
  bool estimated = false;
};

// Each row gives a scenario, whether it is streamed, the expected label and the chat requests the
// fake should see. The retry rows show the limit: rate-limited-once and server-error-once answer
// on the second request, while overloaded fails after 3, which is two retries.
const ScenarioCase kScenarios[] = {
    {"answer", false, "answered", 1},
    {"answer", true, "answered", 1},
    {"awkward", true, "answered", 1},
    {"no-usage", false, "answered", 1, true},
    {"no-usage", true, "answered", 1, true},
    {"unauthorized", false, "invalid_key", 1},
    {"no-such-model", true, "model_not_found", 1},
    {"rate-limited-once", false, "answered", 2},
    {"server-error-once", true, "answered", 2},
    {"overloaded", false, "provider_error", 3},
    {"context-too-long", false, "context_too_long", 1},
    {"quota", false, "quota_exhausted", 1},
    {"bad-request", false, "bad_request", 1},
    {"malformed", false, "bad_response", 1},
    {"malformed", true, "bad_response", 1},
    {"cut", false, "bad_response", 1},
    {"cut", true, "bad_response", 1},
    {"stream-error", true, "provider_error", 1},  // after the first chunk: never retried
    {"empty", false, "empty_reply", 1},
    {"blocked", true, "blocked", 1},
    {"silent", false, "timeout", 1},
};

class AiGatewayFormat : public AiGatewayTest, public ::testing::WithParamInterface<Provider> {};

// Every provider plays every scenario with one configured key. Its fake is reset and the route
// changed before each case.
TEST_P(AiGatewayFormat, PlaysEveryScenario) {
  const Provider provider = GetParam();
  configure(provider);
  for (ScenarioCase c : kScenarios) {
    SCOPED_TRACE(std::string(c.scenario) + (c.stream ? " (stream)" : " (plain)"));
    if (provider == Provider::gemini && std::string(c.scenario) == "quota") {
      // Gemini answers a spent quota and a rate limit alike (429 RESOURCE_EXHAUSTED): retried, then rate_limited.
      c.expected = "rate_limited";
      c.requests = 3;
    }
    // Only this provider's fake is reset, which clears the previous scenario's request count.
    fakes().of(provider).reset();
    route("resume", provider, c.scenario);
    AiCallOptions options;
    // The silent fake never answers. A one-second timeout keeps the case short and still ends it
    // as timeout.
    if (std::string(c.scenario) == "silent") options.timeout = std::chrono::seconds(1);
    Streamed result;
    if (c.stream) {
      result = stream(options);
    } else {
      result.outcome = complete(options);
    }
    const AiOutcome& outcome = result.outcome;
    EXPECT_EQ(kind_of(outcome), c.expected);
    // The count includes retries, so it checks the retry policy as well as the final label.
    EXPECT_EQ(static_cast<int>(fakes().of(provider).chat_requests().size()), c.requests);
    if (outcome.ok()) {
      EXPECT_EQ(outcome.answer->text, kReply);
      EXPECT_EQ(outcome.answer->provider, provider);
      EXPECT_EQ(outcome.answer->model, c.scenario);
      // When the fake reports usage, the counts are exactly 21 and 7. Without usage the gateway
      // estimates, so only positive values are expected.
      EXPECT_EQ(outcome.answer->estimated, c.estimated);
      if (!c.estimated) {
        EXPECT_EQ(outcome.answer->input_tokens, 21);
        EXPECT_EQ(outcome.answer->output_tokens, 7);
      } else {
        EXPECT_GT(outcome.answer->input_tokens, 0);
        EXPECT_GT(outcome.answer->output_tokens, 0);
      }
      if (c.stream) {
        EXPECT_EQ(result.chunks, kReply);
        // At least two chunks show that the reply arrived in pieces rather than as one block.
        EXPECT_GE(result.chunk_count, 2);
      }
    } else {
      EXPECT_EQ(outcome.failure->provider, provider);
      EXPECT_FALSE(outcome.failure->message.empty());
      // The provider's own text never reaches the message, nor the key it may echo.
      EXPECT_EQ(outcome.failure->message.find("Zq7X"), std::string::npos);
      // The failure records every attempt, retries included, so the count equals the requests the
      // fake saw.
      EXPECT_EQ(static_cast<int>(outcome.failure->attempts.size()), c.requests);
    }
  }
}

// The name generator uses each provider's id, giving test names such as
// Providers/AiGatewayFormat.PlaysEveryScenario/openai.
INSTANTIATE_TEST_SUITE_P(Providers, AiGatewayFormat,
                         ::testing::Values(Provider::local, Provider::openai, Provider::huggingface, Provider::gemini,
                                           Provider::claude),
                         [](const auto& info) { return std::string(ai::provider_id(info.param)); });

TEST_F(AiGatewayTest, KeysTravelOnlyInTheirOwnHeader) {
  struct Case {
    Provider provider;
    const char* header;
    std::string value;
  };
  // Each cloud provider must send its key in exactly this header. The two authorization cases add
  // the Bearer prefix.
  const Case cases[] = {
      {Provider::openai, "authorization", "Bearer " + secret_key(Provider::openai)},
      {Provider::huggingface, "authorization", "Bearer " + secret_key(Provider::huggingface)},
      {Provider::gemini, "x-goog-api-key", secret_key(Provider::gemini)},
      {Provider::claude, "x-api-key", secret_key(Provider::claude)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(ai::provider_id(c.provider)));
    configure(c.provider);
    route("resume", c.provider, "answer");
    ASSERT_TRUE(complete().ok());
    auto received = fakes().of(c.provider).chat_requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["headers"][c.header], c.value);
    EXPECT_TRUE(received[0]["query"].empty());  // never in the URL
  }
  // Only cloud providers are configured here, so the local fake receives no request at all.
  EXPECT_TRUE(fakes().local.requests().empty());
}

TEST_F(AiGatewayTest, AKeyNeverReachesTheDatabaseOrAMessage) {
  // The fake echoes the key's last characters in its 401 text, as OpenAI does.
  configure(Provider::openai);
  std::vector<std::string> messages;
  // The unauthorized and no-such-model calls fail and leave a message each, and the answer call
  // succeeds, so two messages are expected.
  for (const char* model : {"unauthorized", "answer", "no-such-model"}) {
    route("resume", Provider::openai, model);
    AiOutcome outcome = complete();
    if (outcome.failure) messages.push_back(outcome.failure->message);
  }
  ASSERT_EQ(messages.size(), 2u);
  std::string stored;
  // Reads the raw database file and its write-ahead log, so a key written to the log but not yet
  // copied into the main file is searched too.
  for (const char* name : {"tullyforge.db", "tullyforge.db-wal"}) {
    std::ifstream file(dir_ / name, std::ios::binary);
    stored += std::string(std::istreambuf_iterator<char>(file), {});
  }
  stored += services().workspace.settings().dump();
  for (const auto& text : messages) stored += text;
  // Each end of the key is searched on its own, so an echo of only the key's last characters is
  // caught as well.
  for (const char* fragment : {"Zq7X", "Xq7Z"}) EXPECT_EQ(stored.find(fragment), std::string::npos) << fragment;
}

// ---- routing and fallback ----

TEST_F(AiGatewayTest, RoutesAndFallsBackByTheRules) {
  struct Case {
    const char* name;
    std::function<void(AiGatewayTest&)> setup;
    bool stream;
    std::vector<std::string> tried;  // "provider:kind" of the failed attempts, in order
    std::string answered_by;         // empty: the call fails
    std::string failure;             // the failure kind when it fails
    // Chat requests each named provider's fake should have received. Providers not listed are not
    // checked.
    std::map<std::string, int> requests;
  };
  using T = AiGatewayTest;
  // Each case starts from a fresh stack and runs one resume call. It then compares the failed
  // attempts, the answering provider, whether persist ran, and the chat counts.
  const Case cases[] = {
      {"local down falls back to a configured cloud provider",
       [](T& t) {
         // Nothing answers at this endpoint, so the local attempt ends as unreachable.
         t.services().workspace.update_api_keys({{"localModelEndpoint", "http://127.0.0.1:1/v1"}});
         // A stored local model name means the local attempt needs no model detection.
         t.services().workspace.update_api_keys({{"localModelName", "fake-local-model"}});
         t.configure(Provider::openai);
       },
       false, {"local:unreachable"}, "openai", "", {{"openai", 1}}},
      {"context too long does not fall back",
       [](T& t) {
         t.configure(Provider::local);
         t.configure(Provider::openai);
         t.route("resume", Provider::openai, "context-too-long");
       },
       false, {"openai:context_too_long"}, "", "context_too_long", {{"openai", 1}, {"local", 0}}},
      {"a rejected key falls back",
       [](T& t) {
         t.configure(Provider::local);
         // A key the fake turns down, so the first attempt ends as invalid_key and the call falls
         // back.
         t.configure(Provider::openai, "bad-key-0000");
         t.route("resume", Provider::openai, "gpt-4o-mini");
         t.services().workspace.update_api_keys({{"localModelName", "fake-local-model"}});
       },
       false, {"openai:invalid_key"}, "local", "", {{"openai", 1}, {"local", 1}}},
      {"nothing configured fails at once without a connection",
       [](T&) {}, false, {}, "", "not_configured", {{"local", 0}, {"openai", 0}}},
      {"no routing goes to local first",
       [](T& t) {
         t.configure(Provider::openai);
         t.configure(Provider::local);
       },
       false, {}, "local", "", {{"local", 1}, {"openai", 0}}},
      {"an empty local model is detected from the server's list",
       [](T& t) { t.configure(Provider::local); }, true, {}, "local", "", {{"local", 1}}},
      {"429 with Retry-After retries the same provider",
       [](T& t) {
         t.configure(Provider::local);
         t.configure(Provider::claude);
         t.route("resume", Provider::claude, "rate-limited-once");
       },
       false, {"claude:rate_limited"}, "claude", "", {{"claude", 2}, {"local", 0}}},
      {"a stream that dies after its first chunk fails whole",
       [](T& t) {
         t.configure(Provider::local);
         t.configure(Provider::gemini);
         t.route("resume", Provider::gemini, "cut");
       },
       true, {"gemini:bad_response"}, "", "bad_response", {{"gemini", 1}, {"local", 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // TearDown followed by SetUp gives each case an empty stack and folder within this one test.
    TearDown();
    SetUp();
    c.setup(*this);
    bool persisted = false;
    // persist runs only for an accepted answer, so it must stay unrun on every failure.
    AiCallOptions options{.persist = [&](store::Database&, const AiAnswer&) { persisted = true; }};
    AiOutcome outcome = c.stream ? stream(options).outcome : complete(options);
    std::vector<std::string> tried;
    if (outcome.failure) {
      for (const auto& a : outcome.failure->attempts)
        tried.push_back(std::string(ai::provider_id(a.provider)) + ":" + std::string(ai::failure_kind_id(a.kind)));
      EXPECT_EQ(ai::failure_kind_id(outcome.failure->kind), c.failure);
      EXPECT_TRUE(c.answered_by.empty());
      EXPECT_FALSE(persisted);
    } else {
      EXPECT_EQ(ai::provider_id(outcome.answer->provider), c.answered_by);
      EXPECT_TRUE(persisted);
    }
    // tried is only filled for failed outcomes. Cases that answer after an earlier failure keep
    // their tried lists unchecked.
    if (!outcome.ok()) EXPECT_EQ(tried, c.tried);
    for (const auto& [provider, count] : c.requests) {
      // Only chat requests are counted, so a model-list request to local adds nothing.
      int chats = static_cast<int>(fakes().of(*ai::parse_provider(provider)).chat_requests().size());
      EXPECT_EQ(chats, count) << provider;
    }
  }
}

TEST_F(AiGatewayTest, ARejectedKeyLeavesItsDiagnosticAndASuccessMarksHealthy) {
  configure(Provider::local);
  configure(Provider::openai, "bad-key-0000");
  services().workspace.update_api_keys({{"localModelName", "fake-local-model"}});
  route("resume", Provider::openai, "gpt-4o-mini");
  // The call answers through the local fallback after openai refuses the bad key.
  ASSERT_TRUE(complete().ok());
  // The writes happen before on_done, so they are visible now.
  json diagnostics = services().workspace.settings()["providerDiagnostics"];
  EXPECT_EQ(diagnostics["openai"]["code"], "error");
  EXPECT_EQ(diagnostics["local"]["code"], "healthy");
  // The stored diagnostic must not repeat the rejected key's text.
  EXPECT_EQ(diagnostics["openai"]["message"].get<std::string>().find("bad-key"), std::string::npos);
}

TEST_F(AiGatewayTest, DetectedLocalModelIsKeptWithTheLocalDiagnostic) {
  configure(Provider::local);
  auto first = complete();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.answer->model, "fake-local-model");
  json local = services().workspace.settings()["providerDiagnostics"]["local"];
  EXPECT_EQ(local["selectedModel"], "fake-local-model");
  // The fake's list holds both models, and the first one became the selected model.
  EXPECT_EQ(local["availableModels"], json::array({"fake-local-model", "mistral:7b"}));
  // The next call uses the kept model without asking the server again.
  ASSERT_TRUE(complete().ok());
  int lists = 0;
  // One request to the model list across two calls shows that the kept model was reused.
  for (const auto& r : fakes().local.requests()) lists += r["path"] == "/v1/models" ? 1 : 0;
  EXPECT_EQ(lists, 1);
}

// ---- cancellation ----

TEST_F(AiGatewayTest, CancelClosesTheProviderConnectionAndCountsTheCallCancelled) {
  for (bool streamed : {true, false}) {
    SCOPED_TRACE(streamed ? "stream" : "plain");
    TearDown();
    SetUp();
    configure(Provider::openai);
    route("resume", Provider::openai, "hold");
    // Set on the first chunk only. The atomic exchange stops a later chunk from calling set_value
    // a second time, which would throw.
    auto first_chunk = std::make_shared<std::promise<void>>();
    auto seen = std::make_shared<std::atomic<bool>>(false);
    AiCallHandle call = streamed ? ai().stream("resume", prompt(), {},
                                               [first_chunk, seen](std::string_view) {
                                                 if (!seen->exchange(true)) first_chunk->set_value();
                                               })
                                 : ai().complete("resume", prompt());
    if (streamed) {
      ASSERT_EQ(first_chunk->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    } else {
      // Wait until the request reached the fake.
      for (int i = 0; i < 500 && fakes().openai.chat_requests().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The hold scenario keeps the fake from answering, so only cancel can end the call.
    call->cancel();
    AiOutcome outcome = call->wait();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.failure->kind, FailureKind::cancelled);
    // The fake confirms that every connection to it was closed after the cancel.
    EXPECT_TRUE(fakes().openai.wait_all_closed());
    UsageTotals totals = usage_totals(services().db);
    EXPECT_EQ(totals.asked, 1);
    // The call counts once as asked and once as cancelled, never as answered.
    EXPECT_EQ(totals.cancelled, 1);
    EXPECT_EQ(totals.answered, 0);
    // Lets the held fake go before the next round resets the stack.
    fakes().openai.release();
  }
}

TEST_F(AiGatewayTest, ACallKeepsTheRoutingItStartedWith) {
  configure(Provider::openai);
  configure(Provider::claude);
  route("resume", Provider::openai, "hold");
  AiCallHandle call = ai().complete("resume", prompt());
  for (int i = 0; i < 500 && fakes().openai.chat_requests().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The route changes while the first call is held. That call must still end on openai, and only
  // the next call goes to claude.
  route("resume", Provider::claude, "answer");
  fakes().openai.release();
  AiOutcome held = call->wait();
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(held.answer->provider, Provider::openai);
  AiOutcome next = complete();
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next.answer->provider, Provider::claude);
}

TEST_F(AiGatewayTest, ACallWaitingToRetryEndsWhenTheStackStops) {
  configure(Provider::openai);
  route("resume", Provider::openai, "rate-limited");  // Retry-After: 1 — the call waits on a timer
  AiCallHandle call = ai().complete("resume", prompt());
  for (int i = 0; i < 500 && fakes().openai.chat_requests().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The extra 100 ms lets the 429 arrive and the retry timer start before the stack stops.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  stack_.reset();  // the transport drops the timer unrun
  auto ended = std::make_shared<std::promise<AiOutcome>>();
  // wait runs on a detached thread holding its own copies of the handle and promise. A hang then
  // fails the assertion after 10 s instead of blocking the test.
  std::thread([call, ended] { ended->set_value(call->wait()); }).detach();
  auto outcome = ended->get_future();
  ASSERT_EQ(outcome.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "wait() never returned";
  EXPECT_EQ(outcome.get().failure->kind, FailureKind::cancelled);
}

TEST_F(AiGatewayTest, OnDoneRunsOnceAndAtOnceWhenTheCallHadEnded) {
  // Nothing is configured, so the call ends at once.
  AiCallHandle call = ai().complete("resume", prompt());  // nothing configured
  AiOutcome outcome = call->wait();
  EXPECT_EQ(outcome.failure->kind, FailureKind::not_configured);
  int runs = 0;
  // Registered after the end, the callback runs immediately, and the later cancel adds no second
  // run.
  call->on_done([&](const AiOutcome&) { ++runs; });
  call->cancel();  // after the end: nothing
  EXPECT_EQ(runs, 1);
  // ai_refusal turns a not_configured failure into a conflict refusal with the code
  // ai_not_configured.
  EXPECT_EQ(ai_refusal(*outcome.failure).kind, RefusalKind::conflict);
  EXPECT_EQ(ai_refusal(*outcome.failure).code, "ai_not_configured");
}

// ---- usage ----

TEST_F(AiGatewayTest, UsageCountsEachCallOnceAndEveryAttempt) {
  configure(Provider::local);
  configure(Provider::claude);
  struct Call {
    Provider routed;
    const char* model;
  };
  // Four calls give 4 asked and 3 answered. The no-such-model call falls back to local, so there
  // are five attempts in all, two of them failed.
  const Call calls[] = {
      {Provider::claude, "answer"},           // answered with usage
      {Provider::claude, "no-usage"},         // answered, tokens estimated
      {Provider::claude, "context-too-long"}, // failed, no fallback
      {Provider::claude, "no-such-model"},    // fell back to local, answered there
  };
  services().workspace.update_api_keys({{"localModelName", "fake-local-model"}});
  for (const auto& c : calls) {
    route("resume", c.routed, c.model);
    complete();
  }
  UsageTotals totals = usage_totals(services().db);
  EXPECT_EQ(totals.asked, 4);
  EXPECT_EQ(totals.answered, 3);
  EXPECT_EQ(totals.cancelled, 0);
  // no-usage, and the two refused attempts: text was sent, the provider gave no figures for it.
  EXPECT_EQ(totals.estimated_requests, 3);
  // The early date includes every row written during the test.
  auto rows = usage_breakdown(services().db, "2000-01-01");
  std::int64_t attempts = 0, failures = 0;
  for (const auto& r : rows) {
    attempts += r.attempts;
    failures += r.failures;
  }
  EXPECT_EQ(attempts, 5);  // the fallen-back call appears under both providers
  EXPECT_EQ(failures, 2);
}

TEST_F(AiGatewayTest, APersistThatThrowsFailsTheCallAndKeepsOnlyItsUsage) {
  configure(Provider::local);
  services().workspace.update_api_keys({{"localModelName", "fake-local-model"}});
  // Creates a table, then throws. The check below finds the table gone, which shows persist runs
  // inside the transaction that stores the answer.
  AiCallOptions options{.persist = [](store::Database& db, const AiAnswer&) {
    db.exec("CREATE TABLE IF NOT EXISTS gateway_test_marker (x)");
    throw std::runtime_error("the feature could not store its answer");
  }};
  AiOutcome outcome = complete(options);
  ASSERT_FALSE(outcome.ok());
  // A throwing persist is reported as bad_response. The call counts as asked but not as answered.
  EXPECT_EQ(outcome.failure->kind, FailureKind::bad_response);
  UsageTotals totals = usage_totals(services().db);
  EXPECT_EQ(totals.asked, 1);
  EXPECT_EQ(totals.answered, 0);
  // Looks the marker table up in sqlite_master inside a read. step reports whether a row came
  // back.
  bool marker = services().db.read([&] {
    auto statement = services().db.prepare("SELECT 1 FROM sqlite_master WHERE name = 'gateway_test_marker'");
    return statement.step();
  });
  EXPECT_FALSE(marker);  // rolled back with the answer
}

}  // namespace
}  // namespace tully::domain
