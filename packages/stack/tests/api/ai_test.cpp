/*
 * Records one chat call that fell back from a failed local attempt to an answered OpenAI attempt,
 * stores one chat turn, and checks the figures GET /api/ai/usage derives from them. It then checks
 * which days values the route refuses.
 */
#include <gtest/gtest.h>

#include "domain/ai/usage.hpp"
#include "domain/chat/chat_store.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

using nlohmann::json;

TEST(AiUsageRoute, AnswersTheAccountingsFiguresAndNamesABadDays) {
  KeyedStack stack{"tully-ai-usage"};
  store::Database& db = stack.running.stack->services().db;
  const auto now = domain::Clock::now();
  domain::AttemptRecord failed{.provider = "local", .model = "llama3", .outcome = domain::AttemptOutcome::failed,
                               .latency_ms = 100};
  domain::AttemptRecord answered{.provider = "openai", .model = "gpt-4o-mini",
                                 .outcome = domain::AttemptOutcome::answered, .sent_characters = 40,
                                 .received_characters = 20, .latency_ms = 900, .first_token_ms = 300};
  // The call takes 1000 ms in total and has two attempts, the failed one at 100 ms and the
  // answered one at 900 ms.
  domain::record_call(db, {"chat", now, 1000, {failed, answered}});
  domain::store_turn(db, {"3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b", "Hi", "Hello!", "openai", "gpt-4o-mini",
                          "2026-03-02T10:00:00.000Z", "2026-03-02T10:00:01.000Z", std::nullopt});

  const auto answer = stack.client.get("/api/ai/usage?days=7");
  ASSERT_EQ(answer.status, 200);
  const json usage = answer.json();
  EXPECT_EQ(usage["totalMessages"], 1) << "a call that fell back counts once";
  EXPECT_EQ(usage["userMessages"], 1);
  EXPECT_EQ(usage["assistantMessages"], 1);
  EXPECT_EQ(usage["sessions"], 1);
  EXPECT_EQ(usage["chatMessages"], 2);
  // The average is the call's 1000 ms, not either attempt's latency.
  EXPECT_EQ(usage["averageResponseMs"], 1000);
  // The expected 10 input and 5 output tokens are a quarter of the answered attempt's 40 sent and
  // 20 received characters.
  EXPECT_EQ(usage["inputTokens"], 10);
  EXPECT_EQ(usage["outputTokens"], 5);
  EXPECT_EQ(usage["estimatedRequests"], 1);
  ASSERT_EQ(usage["breakdown"].size(), 2u) << "but its attempts appear under both providers";
  ASSERT_EQ(usage["daily"].size(), 1u);
  // The daily row counts both attempts as requests, while totalMessages counts the call once.
  EXPECT_EQ(usage["daily"][0]["requests"], 2);
  // Everything was recorded now, which lies inside both a 7-day and a 30-day window, so the
  // default answer is identical.
  EXPECT_EQ(stack.client.get("/api/ai/usage").json(), usage) << "30 days by default";

  // The refused values are outside 1 to 365, negative, fractional, not a number, empty, prefixed
  // by an encoded space, or too large.
  for (const char* days : {"0", "366", "-1", "7.5", "seven", "", "%207", "99999999999"}) {
    SCOPED_TRACE(days);
    const auto refused = stack.client.get(std::string("/api/ai/usage?days=") + days);
    EXPECT_EQ(refused.status, 422);
    EXPECT_NE(refused.json()["message"].get<std::string>().find("days"), std::string::npos);
  }
  EXPECT_EQ(stack.client.get("/api/ai/usage?days=365").status, 200);
}

}  // namespace
}  // namespace tully::testing
