#include "ai/failure.hpp"

#include <gtest/gtest.h>

#include <set>

#include "ai/anthropic_format.hpp"
#include "ai/gemini_format.hpp"
#include "ai/openai_format.hpp"
#include "fake_http_server.hpp"

namespace tully::ai {
namespace {

using testing::ai_fixture;
using K = FailureKind;

const std::vector<FailureKind> kAllKinds = {
    K::not_configured, K::invalid_key,    K::model_not_found, K::rate_limited, K::quota_exhausted,
    K::context_too_long, K::bad_request,  K::unreachable,     K::timeout,      K::provider_error,
    K::bad_response,   K::blocked,        K::empty_reply,     K::cancelled,    K::credentials_locked};

TEST(FailureKinds, HaveOneIdEachThatReadsBack) {
  std::set<std::string_view> ids;
  for (FailureKind kind : kAllKinds) {
    ids.insert(failure_kind_id(kind));
    EXPECT_EQ(parse_failure_kind(failure_kind_id(kind)), kind);
  }
  EXPECT_EQ(ids.size(), kAllKinds.size());
  EXPECT_EQ(failure_kind_id(K::context_too_long), "context_too_long");
  EXPECT_FALSE(parse_failure_kind("Invalid_Key"));
}

struct StatusCase {
  long status;
  ErrorHints hints;
  FailureKind kind;
};

TEST(FailureKinds, AreChosenFromTheStatusAndWhatTheBodySays) {
  const std::vector<StatusCase> cases = {
      {401, {}, K::invalid_key},
      {403, {}, K::invalid_key},
      {400, {.key_invalid = true}, K::invalid_key},
      {402, {}, K::quota_exhausted},
      {429, {.quota_exhausted = true}, K::quota_exhausted},
      {429, {}, K::rate_limited},
      {404, {}, K::model_not_found},
      {400, {.unknown_model = true}, K::model_not_found},
      {400, {.context_too_long = true}, K::context_too_long},
      {413, {.context_too_long = true}, K::context_too_long},
      {400, {}, K::bad_request},
      {413, {}, K::bad_request},
      {422, {}, K::bad_request},
      {409, {}, K::bad_request},
      {408, {}, K::timeout},
      {500, {}, K::provider_error},
      {502, {}, K::provider_error},
      {503, {}, K::provider_error},
      {529, {}, K::provider_error},
      {0, {}, K::provider_error},  // an error event inside a stream
      {0, {.overloaded = true}, K::provider_error},
      {0, {.rate_limited = true}, K::rate_limited},
      {0, {.key_invalid = true}, K::invalid_key},
      {302, {}, K::bad_response},  // redirects are never followed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_kind_id(classify_failure(c.status, c.hints)), failure_kind_id(c.kind)) << c.status;
  }
}

TEST(FailureKinds, FallBackAndRetryAsTheRoutingRulesSay) {
  const std::set<FailureKind> fall_back = {K::invalid_key,    K::model_not_found, K::rate_limited,
                                           K::quota_exhausted, K::unreachable,    K::timeout,
                                           K::provider_error, K::bad_response,    K::empty_reply,
                                           K::credentials_locked};
  const std::set<FailureKind> retry = {K::rate_limited, K::provider_error};
  for (FailureKind kind : kAllKinds) {
    EXPECT_EQ(falls_back(kind), fall_back.count(kind) == 1) << failure_kind_id(kind);
    EXPECT_EQ(retries(kind), retry.count(kind) == 1) << failure_kind_id(kind);
  }
}

TEST(FailureMessages, NameTheProviderAndTheFix) {
  EXPECT_EQ(failure_message(K::invalid_key, {Provider::openai}),
            "OpenAI rejected the API key. Enter a new key in Settings → AI Providers.");
  EXPECT_EQ(failure_message(K::unreachable, {Provider::local, "", "http://localhost:11434/v1"}),
            "The local model server at http://localhost:11434/v1 is not answering. Start it, or change the endpoint "
            "in Settings → AI Providers.");
  EXPECT_EQ(failure_message(K::not_configured, {Provider::local}),
            "Set the local model endpoint in Settings → AI Providers → Local Model, or add an API key for a cloud "
            "provider.");
  EXPECT_EQ(failure_message(K::model_not_found, {Provider::gemini, "gemini-9"}),
            "Google Gemini does not offer the model \"gemini-9\". Choose another model in Settings → AI Providers.");

  for (Provider provider : kProviders) {
    const FailureContext context{provider, "m-1", "http://127.0.0.1:8080/v1"};
    const std::string named =
        provider == Provider::local ? std::string("local model server") : std::string(provider_display_name(provider));
    for (FailureKind kind : kAllKinds) {
      SCOPED_TRACE(std::string(provider_id(provider)) + " " + std::string(failure_kind_id(kind)));
      std::string message = failure_message(kind, context);
      if (kind != K::not_configured || provider != Provider::local) {
        EXPECT_NE(message.find(named), std::string::npos) << message;
      }
      EXPECT_EQ(message.back(), '.');
      EXPECT_EQ(message.find("HTTP"), std::string::npos);
    }
  }
}

// OpenAI's 401 text echoes the start and end of the key; Hugging Face's and Gemini's texts are theirs too. The
// message depends only on the kind and our context, so nothing of a provider's body can reach the user or a log.
TEST(FailureMessages, NeverCarryTheProvidersOwnText) {
  const std::string echo = ai_fixture("openai_invalid_key_echo.json");
  FailureKind kind = openai_format::read_error(401, echo);
  std::string message = failure_message(kind, {Provider::openai, "gpt-4o-mini"});
  for (const char* fragment : {"sk-proj", "Xq7T", "Zr9A", "Incorrect", "****"}) {
    EXPECT_EQ(message.find(fragment), std::string::npos) << fragment;
  }
  EXPECT_EQ(message, failure_message(openai_format::read_error(401, "{}"), {Provider::openai, "gpt-4o-mini"}));

  struct Body {
    Provider provider;
    long status;
    std::string body;
    FailureKind (*read)(long, std::string_view);
    const char* their_words;
  };
  for (const Body& b : {Body{Provider::gemini, 400, ai_fixture("gemini_invalid_key.json"), gemini_format::read_error,
                             "API key not valid"},
                        Body{Provider::claude, 401, ai_fixture("anthropic_invalid_key.json"),
                             anthropic_format::read_error, "x-api-key"},
                        Body{Provider::huggingface, 402, ai_fixture("huggingface_payment_required.json"),
                             openai_format::read_error, "PRO"}}) {
    std::string text = failure_message(b.read(b.status, b.body), {b.provider, "m"});
    EXPECT_EQ(text.find(b.their_words), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace tully::ai
