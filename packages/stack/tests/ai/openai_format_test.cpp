/*
 * Tests openai_format for the OpenAI, Hugging Face and local providers. build_request turns a
 * model, messages and options into a wire request. read_reply turns a whole JSON answer into a
 * reply or a FailureKind. read_stream_event turns one SSE event into a text delta, usage, an end
 * or a failure. read_error maps an HTTP status and body to one FailureKind. Each parameterised
 * suite names its cases after their name field, so a failing case shows up by that name.
 */
#include "ai/openai_format.hpp"

#include <gtest/gtest.h>

#include "fake_http_server.hpp"
#include "wire_test_support.hpp"

namespace tully::ai {
namespace {

using testing::ai_fixture;
using wire_testing::body_of;
using wire_testing::ErrorCase;
using wire_testing::header;
using wire_testing::kConversation;
using wire_testing::read_stream;

// The expected request differs by provider. An empty key means the provider takes no credential.
// max_tokens_member is the JSON member that must carry the output limit: max_completion_tokens for
// OpenAI and max_tokens for the others.
struct BuildCase {
  Provider provider;
  const char* key;
  const char* max_tokens_member;
};

TEST(OpenAiFormat, BuildsTheRequestForEachProviderItServes) {
  // All three optional settings are set, so the body has seven members. json_object shows up as
  // response_format.
  const ChatOptions options{.max_output_tokens = 300, .temperature = 0.2, .json_object = true};
  for (const BuildCase& c : {BuildCase{Provider::openai, "sk-test-key", "max_completion_tokens"},
                             BuildCase{Provider::huggingface, "hf_token", "max_tokens"},
                             BuildCase{Provider::local, "", "max_tokens"}}) {
    // Labels each failure with the provider's id, because the loop shares its assertions across
    // providers.
    SCOPED_TRACE(std::string(provider_id(c.provider)));
    // The last argument asks for a streamed request. That is why the body must carry stream true
    // and stream_options with include_usage.
    auto request = openai_format::build_request(c.provider, {"m-1", kConversation, options}, c.key, true);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->path, "/chat/completions");
    EXPECT_EQ(header(*request, "Content-Type"), "application/json");
    // Tests only the first character of the key, so the empty key of the local case takes the else
    // branch.
    if (*c.key) {
      EXPECT_EQ(header(*request, "Authorization"), "Bearer " + std::string(c.key));
      // The key may travel only in the Authorization header and must never be copied into the JSON
      // body.
      EXPECT_EQ(request->body.find(c.key), std::string::npos);
    } else {
      EXPECT_FALSE(header(*request, "Authorization"));  // a local server gets no credential at all
    }
    auto body = body_of(*request);
    EXPECT_EQ(body["model"], "m-1");
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(body["stream_options"], nlohmann::json({{"include_usage", true}}));
    EXPECT_EQ(body[c.max_tokens_member], 300);
    // A count of seven also proves that no member beyond the seven listed is added.
    EXPECT_EQ(body.size(), 7u);  // model, messages, stream, stream_options, the limit, temperature, response_format
    EXPECT_DOUBLE_EQ(body["temperature"].get<double>(), 0.2);
    EXPECT_EQ(body["response_format"], nlohmann::json({{"type", "json_object"}}));
    // The message count must equal kConversation's. Index 0 keeps the system role and index 4
    // keeps the assistant role, so nothing is dropped, merged or reordered.
    ASSERT_EQ(body["messages"].size(), kConversation.size());  // the format takes every message as it is
    EXPECT_EQ(body["messages"][0], nlohmann::json({{"role", "system"}, {"content", "You coach game developers."}}));
    EXPECT_EQ(body["messages"][4], nlohmann::json({{"role", "assistant"}, {"content", "Shipped work."}}));
  }
}

TEST(OpenAiFormat, APlainRequestSendsOnlyWhatWasAsked) {
  // Empty options and stream false: the expected body has only model, messages and stream, with no
  // limit, temperature, response_format or stream_options.
  auto request = openai_format::build_request(Provider::openai, {"gpt-4o-mini", {{Role::user, "Hi"}}, {}}, "k", false);
  ASSERT_TRUE(request);
  EXPECT_EQ(body_of(*request),
            nlohmann::json::parse(R"({"model":"gpt-4o-mini","messages":[{"role":"user","content":"Hi"}],"stream":false})"));
}

TEST(OpenAiFormat, RefusesAKeyThatCouldSplitAHeaderAndACloudProviderWithoutKey) {
  // Each key holds a line break, a space or a control byte, which would break or extend the header
  // line. build_request then returns nothing instead of a request.
  for (const char* key : {"sk-abc\r\nX-Evil: 1", "sk abc", "sk-\x01"}) {
    EXPECT_FALSE(openai_format::build_request(Provider::openai, {"m", {{Role::user, "Hi"}}, {}}, key, false)) << key;
  }
  // An empty key is refused for both cloud providers but accepted for the local one.
  EXPECT_FALSE(openai_format::build_request(Provider::openai, {"m", {{Role::user, "Hi"}}, {}}, "", false));
  EXPECT_FALSE(openai_format::build_request(Provider::huggingface, {"m", {{Role::user, "Hi"}}, {}}, "", false));
  EXPECT_TRUE(openai_format::build_request(Provider::local, {"m", {{Role::user, "Hi"}}, {}}, "", false));
}

TEST(OpenAiFormat, TextThatIsNotUtf8IsSentWithReplacementCharacters) {
  // The text holds two runs of bytes that are not valid UTF-8. The expected content has each run
  // replaced by the encoding of U+FFFD, so the body stays valid JSON.
  auto request = openai_format::build_request(Provider::local, {"m", {{Role::user, "caf\xE9 \xC3"}}, {}}, "", false);
  ASSERT_TRUE(request);
  EXPECT_EQ(body_of(*request)["messages"][0]["content"], "caf\xEF\xBF\xBD \xEF\xBF\xBD");
}

TEST(OpenAiFormat, ReadsAReply) {
  // The expected token counts come from the fixture's usage record. finish_reason "stop" leaves
  // cut_off false.
  ReplyRead read = openai_format::read_reply(ai_fixture("openai_reply.json"));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.reply.text, "Polish one shipped project first.");
  EXPECT_EQ(read.reply.usage.input_tokens, 57);
  EXPECT_EQ(read.reply.usage.output_tokens, 7);
  EXPECT_EQ(read.reply.finish_reason, "stop");
  EXPECT_FALSE(read.reply.cut_off);
}

// A failure of nullopt means the body must be read successfully.
struct ReplyCase {
  const char* name;
  std::string body;
  std::optional<FailureKind> failure;
};

class OpenAiReplies : public ::testing::TestWithParam<ReplyCase> {};

// Every body must yield a ReplyRead instead of throwing, and only its failure is compared.
TEST_P(OpenAiReplies, AreReadWithoutThrowing) {
  ReplyRead read = openai_format::read_reply(GetParam().body);
  EXPECT_EQ(read.failure, GetParam().failure);
}

// Shorthand for the most common expected failure in the tables below.
constexpr auto kBad = FailureKind::bad_response;

// Covers malformed or cut-short JSON, invalid UTF-8, members of the wrong type, and token counts
// that are negative, fractional, beyond a double or beyond 64 bits. The 100000 nested brackets sit
// in a member the reader never uses and still fail, so the depth limit applies to the whole
// document. By contrast, 200 brackets inside a string are only text. A null usage counts as
// absent. Blank or null content is empty_reply, while content_filter or a refusal is blocked.
INSTANTIATE_TEST_SUITE_P(
    Answers, OpenAiReplies,
    ::testing::Values(
        ReplyCase{"not_json", "<html>502 Bad Gateway</html>", kBad},
        ReplyCase{"cut_short", R"({"choices":[{"message":{"content":"Hel)", kBad},
        ReplyCase{"invalid_utf8", "{\"choices\":[{\"message\":{\"content\":\"\xC3\x28\"}}]}", kBad},
        ReplyCase{"no_choices", R"({"id":"x"})", kBad},
        ReplyCase{"nested_too_deep_in_an_unread_member",
                  R"({"choices":[{"message":{"content":"a"}}],"x":)" + std::string(100000, '[') +
                      std::string(100000, ']') + "}",
                  kBad},
        ReplyCase{"brackets_inside_text_are_not_nesting",
                  "{\"choices\":[{\"message\":{\"content\":\"" + std::string(200, '[') + "\\\"{\"}}]}",
                  std::nullopt},
        ReplyCase{"empty_choices", R"({"choices":[]})", kBad},
        ReplyCase{"choices_not_a_list", R"({"choices":{"0":{}}})", kBad},
        ReplyCase{"choice_not_a_record", R"({"choices":["hi"]})", kBad},
        ReplyCase{"content_a_number", R"({"choices":[{"message":{"content":5}}]})", kBad},
        ReplyCase{"finish_reason_a_record", R"({"choices":[{"message":{"content":"a"},"finish_reason":{}}]})", kBad},
        ReplyCase{"usage_a_text", R"({"choices":[{"message":{"content":"a"}}],"usage":"many"})", kBad},
        ReplyCase{"tokens_negative", R"({"choices":[{"message":{"content":"a"}}],"usage":{"prompt_tokens":-1}})", kBad},
        ReplyCase{"tokens_huge", R"({"choices":[{"message":{"content":"a"}}],"usage":{"prompt_tokens":1e300}})", kBad},
        ReplyCase{"tokens_beyond_64_bits",
                  R"({"choices":[{"message":{"content":"a"}}],"usage":{"completion_tokens":99999999999999999999999}})",
                  kBad},
        ReplyCase{"tokens_a_fraction", R"({"choices":[{"message":{"content":"a"}}],"usage":{"prompt_tokens":1.5}})", kBad},
        ReplyCase{"usage_null_is_absent", R"({"choices":[{"message":{"content":"a"}}],"usage":null})", std::nullopt},
        ReplyCase{"blank_content", R"({"choices":[{"message":{"content":"  \n"},"finish_reason":"stop"}]})",
                  FailureKind::empty_reply},
        ReplyCase{"null_content", R"({"choices":[{"message":{"content":null}}]})", FailureKind::empty_reply},
        ReplyCase{"content_filter", R"({"choices":[{"message":{"content":null},"finish_reason":"content_filter"}]})",
                  FailureKind::blocked},
        ReplyCase{"refusal", R"({"choices":[{"message":{"content":null,"refusal":"I can't help with that."}}]})",
                  FailureKind::blocked}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OpenAiFormat, MarksAReplyCutOffByTheTokenLimit) {
  // finish_reason "length" marks the reply cut off but still successful, so the partial text is
  // kept.
  ReplyRead read = openai_format::read_reply(R"({"choices":[{"message":{"content":"Half a"},"finish_reason":"length"}]})");
  ASSERT_TRUE(read.ok());
  EXPECT_TRUE(read.reply.cut_off);
}

TEST(OpenAiFormat, ReadsAStreamWithUsageFromItsLastChunk) {
  // The expected text contains multi-byte characters, so deltas must be joined without splitting
  // or altering them. The token counts must come from the stream's last chunk.
  auto read = read_stream(ai_fixture("openai_stream.sse"), openai_format::read_stream_event);
  EXPECT_FALSE(read.failure);
  EXPECT_EQ(read.text, "Level designers build worlds — café-tested ✨");
  EXPECT_EQ(read.usage.input_tokens, 42);
  EXPECT_EQ(read.usage.output_tokens, 9);
  EXPECT_EQ(read.finish_reason, "stop");
  EXPECT_TRUE(read.ended);
}

TEST(OpenAiFormat, ForwardsNeitherRoleOnlyNorReasoningDeltas) {
  // The fixture's role-only and reasoning deltas must add nothing to the text. Only content deltas
  // count.
  auto read = read_stream(ai_fixture("local_stream.sse"), openai_format::read_stream_event);
  EXPECT_FALSE(read.failure);
  EXPECT_EQ(read.text, "Start with a portfolio.");
  EXPECT_EQ(read.usage.output_tokens, 12);
  EXPECT_TRUE(read.ended);

  // The event is given as a name and data pair with an empty name. A role-only delta yields an
  // empty delta with no failure and no end.
  StreamUpdate role_only = openai_format::read_stream_event(
      {"", R"({"choices":[{"index":0,"delta":{"role":"assistant"},"finish_reason":null}]})"});
  EXPECT_EQ(role_only.delta, "");
  EXPECT_FALSE(role_only.failure);
  EXPECT_FALSE(role_only.end);
}

TEST(OpenAiFormat, AnErrorEventMidStreamIsAFailure) {
  // The text received before the error event is kept apart in text_before_failure, and the stream
  // is not counted as ended.
  auto read = read_stream(ai_fixture("openai_stream_error.sse"), openai_format::read_stream_event);
  EXPECT_EQ(read.failure, FailureKind::provider_error);
  EXPECT_EQ(read.text_before_failure, "Sure");
  EXPECT_FALSE(read.ended);
}

// A failure of nullopt means the event must be read without a failure.
struct EventCase {
  const char* name;
  const char* data;
  std::optional<FailureKind> failure;
};

class OpenAiStreamEvents : public ::testing::TestWithParam<EventCase> {};

TEST_P(OpenAiStreamEvents, AreReadWithoutThrowing) {
  // Every case is sent as an unnamed event.
  EXPECT_EQ(openai_format::read_stream_event({"", GetParam().data}).failure, GetParam().failure);
}

// A plain-text error becomes provider_error, and an error's code or type picks a more specific
// kind. A finish_reason of content_filter is blocked even mid-stream. The DONE marker with spaces
// around it must not count as malformed JSON.
INSTANTIATE_TEST_SUITE_P(
    Events, OpenAiStreamEvents,
    ::testing::Values(EventCase{"not_json", "{\"choices\":[", kBad}, EventCase{"a_list", "[1,2]", kBad},
                      EventCase{"choices_a_record", R"({"choices":{}})", kBad},
                      EventCase{"delta_a_text", R"({"choices":[{"delta":"hi"}]})", kBad},
                      EventCase{"content_a_list", R"({"choices":[{"delta":{"content":["a"]}}]})", kBad},
                      EventCase{"usage_tokens_text", R"({"choices":[],"usage":{"prompt_tokens":"9"}})", kBad},
                      EventCase{"error_text", R"({"error":"upstream exploded"})", FailureKind::provider_error},
                      EventCase{"error_quota", R"({"error":{"code":"insufficient_quota","message":"x"}})",
                                FailureKind::quota_exhausted},
                      EventCase{"error_context", R"({"error":{"code":"context_length_exceeded","message":"x"}})",
                                FailureKind::context_too_long},
                      EventCase{"error_rate", R"({"error":{"type":"rate_limit_error","message":"slow down"}})",
                                FailureKind::rate_limited},
                      EventCase{"content_filter", R"({"choices":[{"delta":{},"finish_reason":"content_filter"}]})",
                                FailureKind::blocked},
                      EventCase{"done_with_spaces", " [DONE] ", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class OpenAiErrors : public ::testing::TestWithParam<ErrorCase> {};

// Both sides go through failure_kind_id, so a mismatch prints readable ids instead of enum values.
TEST_P(OpenAiErrors, BecomeOneKind) {
  EXPECT_EQ(failure_kind_id(openai_format::read_error(GetParam().status, GetParam().body)),
            failure_kind_id(GetParam().kind));
}

// The status alone does not decide the kind. 429 can be quota or rate limit, and 400 can be
// context length, unknown model or bad request, depending on the body. 401 and 403 are both
// invalid_key, and 402 is quota_exhausted. 413 and 422 are bad_request even with an empty or
// empty-object body. Server errors are provider_error even when the body is HTML.
INSTANTIATE_TEST_SUITE_P(
    Answers, OpenAiErrors,
    ::testing::Values(
        ErrorCase{"rejected_key", 401, ai_fixture("openai_invalid_key_echo.json"), FailureKind::invalid_key},
        ErrorCase{"forbidden", 403, R"({"error":{"message":"Project does not have access","code":null}})",
                  FailureKind::invalid_key},
        ErrorCase{"quota_is_a_429", 429, ai_fixture("openai_insufficient_quota.json"), FailureKind::quota_exhausted},
        ErrorCase{"rate_limited", 429, ai_fixture("openai_rate_limited.json"), FailureKind::rate_limited},
        ErrorCase{"context_length", 400, ai_fixture("openai_context_length.json"), FailureKind::context_too_long},
        ErrorCase{"unknown_model", 404, ai_fixture("openai_model_not_found.json"), FailureKind::model_not_found},
        ErrorCase{"bad_value", 400, ai_fixture("openai_bad_request.json"), FailureKind::bad_request},
        ErrorCase{"too_large", 413, "", FailureKind::bad_request},
        ErrorCase{"unprocessable", 422, "{}", FailureKind::bad_request},
        ErrorCase{"server_error_html", 500, "<html>oops</html>", FailureKind::provider_error},
        ErrorCase{"unavailable", 503, "", FailureKind::provider_error},
        ErrorCase{"local_model_missing", 404, ai_fixture("local_model_not_found.json"), FailureKind::model_not_found},
        ErrorCase{"local_context_size", 400, ai_fixture("local_context_size.json"), FailureKind::context_too_long},
        ErrorCase{"router_payment_required", 402, ai_fixture("huggingface_payment_required.json"),
                  FailureKind::quota_exhausted},
        ErrorCase{"router_model_not_supported", 400, ai_fixture("huggingface_model_not_supported.json"),
                  FailureKind::model_not_found},
        ErrorCase{"router_token_rejected", 401, ai_fixture("huggingface_invalid_token.json"), FailureKind::invalid_key}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tully::ai
