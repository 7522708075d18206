#include "ai/anthropic_format.hpp"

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

TEST(AnthropicFormat, BuildsARequestWithTopLevelSystemAndMergedTurns) {
  auto request = anthropic_format::build_request({"claude-sonnet-4-5", kConversation, {.temperature = 0.5}},
                                                 "sk-ant-key", true);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->path, "/messages");
  EXPECT_EQ(header(*request, "x-api-key"), "sk-ant-key");
  EXPECT_EQ(header(*request, "anthropic-version"), "2023-06-01");
  EXPECT_EQ(request->body.find("sk-ant-key"), std::string::npos);
  auto body = body_of(*request);
  EXPECT_EQ(body["system"], "You coach game developers.\n\nAnswer briefly.");
  EXPECT_EQ(body["max_tokens"], anthropic_format::kDefaultMaxTokens);  // required by the API even when not asked
  EXPECT_EQ(body["stream"], true);
  EXPECT_DOUBLE_EQ(body["temperature"].get<double>(), 0.5);
  EXPECT_EQ(body["messages"], nlohmann::json::parse(R"([
    {"role":"user","content":"Hi\n\nWhat should my portfolio show?"},
    {"role":"assistant","content":"Shipped work."},
    {"role":"user","content":"And then?"}])"));
}

TEST(AnthropicFormat, APlainRequestCarriesTheCallersLimitAndNoSystemWhenThereIsNone) {
  auto request = anthropic_format::build_request({"m", {{Role::user, "Hi"}}, {.max_output_tokens = 99}}, "k", false);
  ASSERT_TRUE(request);
  auto body = body_of(*request);
  EXPECT_EQ(body["max_tokens"], 99);
  EXPECT_FALSE(body.contains("system"));
  EXPECT_FALSE(body.contains("stream"));
  EXPECT_FALSE(anthropic_format::build_request({"m", {{Role::user, "Hi"}}, {}}, "k\r\nx: y", false));
  EXPECT_FALSE(anthropic_format::build_request({"m", {{Role::user, "Hi"}}, {}}, "", false));
}

TEST(AnthropicFormat, ReadsAReplyWithoutItsThinking) {
  ReplyRead read = anthropic_format::read_reply(ai_fixture("anthropic_reply.json"));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.reply.text, "Lead with the game you shipped.");
  EXPECT_EQ(read.reply.usage.input_tokens, 33);
  EXPECT_EQ(read.reply.usage.output_tokens, 12);
  EXPECT_EQ(read.reply.finish_reason, "end_turn");
}

struct ReplyCase {
  const char* name;
  const char* body;
  std::optional<FailureKind> failure;
};

class AnthropicReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(AnthropicReplies, AreReadWithoutThrowing) {
  EXPECT_EQ(anthropic_format::read_reply(GetParam().body).failure, GetParam().failure);
}

constexpr auto kBad = FailureKind::bad_response;

INSTANTIATE_TEST_SUITE_P(
    Answers, AnthropicReplies,
    ::testing::Values(
        ReplyCase{"not_json", "overloaded", kBad}, ReplyCase{"content_a_text", R"({"content":"hi"})", kBad},
        ReplyCase{"block_without_type", R"({"content":[{"text":"hi"}]})", kBad},
        ReplyCase{"text_a_number", R"({"content":[{"type":"text","text":7}]})", kBad},
        ReplyCase{"stop_reason_a_number", R"({"content":[{"type":"text","text":"a"}],"stop_reason":1})", kBad},
        ReplyCase{"usage_negative", R"({"content":[{"type":"text","text":"a"}],"usage":{"output_tokens":-3}})", kBad},
        ReplyCase{"no_text", R"({"content":[],"stop_reason":"end_turn"})", FailureKind::empty_reply},
        ReplyCase{"refusal", R"({"content":[],"stop_reason":"refusal"})", FailureKind::blocked},
        ReplyCase{"cut_off_is_still_a_reply", R"({"content":[{"type":"text","text":"a"}],"stop_reason":"max_tokens"})",
                  std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnthropicFormat, ReadsAStreamWithInputTokensFromItsStartAndOutputTokensFromItsEnd) {
  auto read = read_stream(ai_fixture("anthropic_stream.sse"), anthropic_format::read_stream_event);
  EXPECT_FALSE(read.failure);
  EXPECT_EQ(read.text, "Hello, game dev — 日本語 too.");
  EXPECT_EQ(read.usage.input_tokens, 25);
  EXPECT_EQ(read.usage.output_tokens, 15);
  EXPECT_EQ(read.finish_reason, "end_turn");
  EXPECT_TRUE(read.ended);
}

TEST(AnthropicFormat, AnErrorEventMidStreamIsAFailure) {
  auto read = read_stream(ai_fixture("anthropic_stream_error.sse"), anthropic_format::read_stream_event);
  EXPECT_EQ(read.failure, FailureKind::provider_error);
  EXPECT_FALSE(read.ended);
}

TEST(AnthropicFormat, StreamEventsOtherThanText) {
  auto read = [](const char* name, const char* data) { return anthropic_format::read_stream_event({name, data}); };
  auto thinking = read("content_block_delta",
                       R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"x"}})");
  EXPECT_EQ(thinking.delta, "");
  EXPECT_FALSE(thinking.failure);
  EXPECT_FALSE(read("ping", R"({"type":"ping"})").failure);
  EXPECT_FALSE(read("future_event", R"({"type":"future_event","x":1})").failure);
  EXPECT_EQ(read("message_delta", R"({"type":"message_delta","delta":{"stop_reason":"refusal"}})").failure,
            FailureKind::blocked);
  EXPECT_TRUE(read("message_delta", R"({"type":"message_delta","delta":{"stop_reason":"max_tokens"}})").cut_off);
  EXPECT_EQ(read("error", R"({"type":"error","error":{"type":"rate_limit_error","message":"x"}})").failure,
            FailureKind::rate_limited);
  EXPECT_EQ(read("content_block_delta", R"({"type":"content_block_delta","delta":{"type":"text_delta"}})").failure,
            kBad);
  EXPECT_EQ(read("content_block_delta", R"({"type":"content_block_delta","delta":[]})").failure, kBad);
  EXPECT_EQ(read("message_start", R"({"type":"message_start","message":{"usage":{"input_tokens":"12"}}})").failure,
            kBad);
  EXPECT_EQ(read("message_start", "{\"type\":\"message_st").failure, kBad);
  // The type is in the data; the event name stands in when a server leaves it out.
  EXPECT_TRUE(read("message_stop", "{}").end);
}

class AnthropicErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(AnthropicErrors, BecomeOneKind) {
  EXPECT_EQ(failure_kind_id(anthropic_format::read_error(GetParam().status, GetParam().body)),
            failure_kind_id(GetParam().kind));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AnthropicErrors,
    ::testing::Values(
        ErrorCase{"rejected_key", 401, ai_fixture("anthropic_invalid_key.json"), FailureKind::invalid_key},
        ErrorCase{"overloaded_529", 529, ai_fixture("anthropic_overloaded.json"), FailureKind::provider_error},
        ErrorCase{"context_length", 400, ai_fixture("anthropic_context_length.json"), FailureKind::context_too_long},
        ErrorCase{"unknown_model", 404, ai_fixture("anthropic_model_not_found.json"), FailureKind::model_not_found},
        ErrorCase{"credit_balance", 400, ai_fixture("anthropic_credit_balance.json"), FailureKind::quota_exhausted},
        ErrorCase{"rate_limited", 429, R"({"type":"error","error":{"type":"rate_limit_error","message":"x"}})",
                  FailureKind::rate_limited},
        ErrorCase{"request_too_large", 413, R"({"type":"error","error":{"type":"request_too_large","message":"x"}})",
                  FailureKind::bad_request},
        ErrorCase{"other_invalid_request", 400,
                  R"({"type":"error","error":{"type":"invalid_request_error","message":"messages: field required"}})",
                  FailureKind::bad_request}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tully::ai
