#include "ai/gemini_format.hpp"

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

TEST(GeminiFormat, BuildsARequestWithSystemInstructionAlternatingRolesAndGenerationConfig) {
  const ChatOptions options{.max_output_tokens = 256, .temperature = 0.7, .json_object = true};
  auto request = gemini_format::build_request({"gemini-2.5-flash", kConversation, options}, "AIzaSyKey", false);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->path, "/models/gemini-2.5-flash:generateContent");
  EXPECT_EQ(header(*request, "x-goog-api-key"), "AIzaSyKey");
  EXPECT_EQ(request->body.find("AIzaSyKey"), std::string::npos);
  auto body = body_of(*request);
  EXPECT_EQ(body["systemInstruction"],
            nlohmann::json::parse(R"({"parts":[{"text":"You coach game developers.\n\nAnswer briefly."}]})"));
  EXPECT_EQ(body["contents"], nlohmann::json::parse(R"([
    {"role":"user","parts":[{"text":"Hi\n\nWhat should my portfolio show?"}]},
    {"role":"model","parts":[{"text":"Shipped work."}]},
    {"role":"user","parts":[{"text":"And then?"}]}])"));
  EXPECT_EQ(body["generationConfig"]["maxOutputTokens"], 256);
  EXPECT_DOUBLE_EQ(body["generationConfig"]["temperature"].get<double>(), 0.7);
  EXPECT_EQ(body["generationConfig"]["responseMimeType"], "application/json");
}

TEST(GeminiFormat, AStreamAsksForSseAndTheModelStaysOneEncodedPathSegment) {
  ChatRequest plain{"models/gemini-2.5-pro", {{Role::user, "Hi"}}, {}};
  auto request = gemini_format::build_request(plain, "k", true);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->path, "/models/gemini-2.5-pro:streamGenerateContent?alt=sse");
  EXPECT_FALSE(body_of(*request).contains("generationConfig"));
  EXPECT_FALSE(body_of(*request).contains("systemInstruction"));

  // A model name from the settings cannot add a query, a path or a credential to the URL.
  auto odd = gemini_format::build_request({"../x?key=1#/y z", {{Role::user, "Hi"}}, {}}, "k", false);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->path, "/models/..%2Fx%3Fkey%3D1%23%2Fy%20z:generateContent");
  EXPECT_FALSE(gemini_format::build_request(plain, "key\nx", false));
  EXPECT_FALSE(gemini_format::build_request(plain, "", false));
}

TEST(GeminiFormat, ReadsAReplyWithoutItsThoughtsAndCountsThinkingAsOutput) {
  ReplyRead read = gemini_format::read_reply(ai_fixture("gemini_reply.json"));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.reply.text, "Show one finished level and explain your choices.");
  EXPECT_EQ(read.reply.usage.input_tokens, 21);
  EXPECT_EQ(read.reply.usage.output_tokens, 50);
  EXPECT_EQ(read.reply.finish_reason, "STOP");
}

struct ReplyCase {
  const char* name;
  std::string body;
  std::optional<FailureKind> failure;
};

class GeminiReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(GeminiReplies, AreReadWithoutThrowing) {
  EXPECT_EQ(gemini_format::read_reply(GetParam().body).failure, GetParam().failure);
}

constexpr auto kBad = FailureKind::bad_response;

INSTANTIATE_TEST_SUITE_P(
    Answers, GeminiReplies,
    ::testing::Values(
        ReplyCase{"blocked_prompt", ai_fixture("gemini_prompt_blocked.json"), FailureKind::blocked},
        ReplyCase{"safety_finish", ai_fixture("gemini_safety_finish.json"), FailureKind::blocked},
        ReplyCase{"not_json", "Service Unavailable", kBad},
        ReplyCase{"no_candidates", R"({"usageMetadata":{"promptTokenCount":3}})", kBad},
        ReplyCase{"candidates_a_record", R"({"candidates":{}})", kBad},
        ReplyCase{"parts_a_text", R"({"candidates":[{"content":{"parts":"hi"}}]})", kBad},
        ReplyCase{"part_text_a_number", R"({"candidates":[{"content":{"parts":[{"text":1}]}}]})", kBad},
        ReplyCase{"finish_a_number", R"({"candidates":[{"content":{"parts":[{"text":"a"}]},"finishReason":3}]})", kBad},
        ReplyCase{"usage_huge",
                  R"({"candidates":[{"content":{"parts":[{"text":"a"}]}}],"usageMetadata":{"promptTokenCount":1e40}})",
                  kBad},
        ReplyCase{"empty_parts", R"({"candidates":[{"content":{"parts":[]},"finishReason":"STOP"}]})",
                  FailureKind::empty_reply},
        ReplyCase{"only_thoughts",
                  R"({"candidates":[{"content":{"parts":[{"text":"hmm","thought":true}]},"finishReason":"STOP"}]})",
                  FailureKind::empty_reply}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GeminiFormat, ReadsAStreamThatEndsWithAFinishReason) {
  auto read = read_stream(ai_fixture("gemini_stream.sse"), gemini_format::read_stream_event);
  EXPECT_FALSE(read.failure);
  EXPECT_EQ(read.text, "Strong portfolios show shipped work, naïve or not.");
  EXPECT_EQ(read.usage.input_tokens, 18);
  EXPECT_EQ(read.usage.output_tokens, 36);
  EXPECT_EQ(read.finish_reason, "STOP");
  EXPECT_TRUE(read.ended);
}

TEST(GeminiFormat, StreamEventsThatFail) {
  EXPECT_EQ(gemini_format::read_stream_event({"", ai_fixture("gemini_prompt_blocked.json")}).failure,
            FailureKind::blocked);
  EXPECT_EQ(gemini_format::read_stream_event(
                {"", R"({"candidates":[{"content":{"parts":[{"text":"a"}]},"finishReason":"SAFETY"}]})"})
                .failure,
            FailureKind::blocked);
  EXPECT_EQ(gemini_format::read_stream_event({"", R"({"error":{"code":503,"status":"UNAVAILABLE","message":"x"}})"})
                .failure,
            FailureKind::provider_error);
  EXPECT_EQ(gemini_format::read_stream_event({"", "{\"candidates\":[{\"content\""}).failure, kBad);
  EXPECT_EQ(gemini_format::read_stream_event({"", "[]"}).failure, kBad);
  auto cut = gemini_format::read_stream_event(
      {"", R"({"candidates":[{"content":{"parts":[{"text":"a"}]},"finishReason":"MAX_TOKENS"}]})"});
  EXPECT_FALSE(cut.failure);
  EXPECT_TRUE(cut.cut_off);
  EXPECT_TRUE(cut.end);
}

class GeminiErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(GeminiErrors, BecomeOneKind) {
  EXPECT_EQ(failure_kind_id(gemini_format::read_error(GetParam().status, GetParam().body)),
            failure_kind_id(GetParam().kind));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, GeminiErrors,
    ::testing::Values(
        ErrorCase{"key_invalid_is_a_400", 400, ai_fixture("gemini_invalid_key.json"), FailureKind::invalid_key},
        ErrorCase{"permission_denied", 403, R"({"error":{"code":403,"status":"PERMISSION_DENIED","message":"x"}})",
                  FailureKind::invalid_key},
        ErrorCase{"unknown_model", 404, ai_fixture("gemini_model_not_found.json"), FailureKind::model_not_found},
        ErrorCase{"context_length", 400, ai_fixture("gemini_context_length.json"), FailureKind::context_too_long},
        ErrorCase{"rate_limited", 429, ai_fixture("gemini_rate_limited.json"), FailureKind::rate_limited},
        ErrorCase{"other_invalid_argument", 400,
                  R"({"error":{"code":400,"status":"INVALID_ARGUMENT","message":"Invalid value at 'contents'"}})",
                  FailureKind::bad_request},
        ErrorCase{"server", 500, R"({"error":{"code":500,"status":"INTERNAL","message":"x"}})",
                  FailureKind::provider_error},
        ErrorCase{"garbage", 503, "\xFF\xFE", FailureKind::provider_error}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tully::ai
