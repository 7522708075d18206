/*
 * Chat history as the dashboard counts it and as the settings backup carries it. Turns and AI
 * usage records are written straight into the stack's database, then read back through the
 * dashboard, export and import routes. Import is checked to refuse a document whose chat section
 * names an unlisted session, and to change nothing else in that case. Importing the good backup is
 * checked to replace the chat history with the backup's own.
 */
#include <gtest/gtest.h>

#include "domain/ai/usage.hpp"
#include "domain/chat/chat_store.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

using nlohmann::json;

constexpr const char* kSession = "3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b";
constexpr const char* kOtherSession = "00000000-0000-4000-8000-000000000001";

// Each stored turn holds a user text and a fixed reply, so the dashboard counts it as two
// messages.
void store_sample_turn(store::Database& db, const char* session, const char* text) {
  domain::store_turn(db, {session, text, "A reply.", "openai", "gpt-4o-mini", "2026-03-02T10:00:00.000Z",
                          "2026-03-02T10:00:02.000Z", std::nullopt});
}

TEST(ChatHistory, DashboardCountsStoredMessagesAndSessions) {
  KeyedStack stack{"tully-chat-stats"};
  store::Database& db = stack.running.stack->services().db;
  store_sample_turn(db, kSession, "First");
  store_sample_turn(db, kSession, "Second");
  store_sample_turn(db, kOtherSession, "Elsewhere");

  const json ai = stack.client.get("/api/stats/dashboard").json()["ai"];
  // Three turns give six messages across the two sessions.
  EXPECT_EQ(ai, json({{"chatMessages", 6}, {"chatSessions", 2}}));
}

TEST(ChatHistory, BackupCarriesChatAndUsageAndRefusesABadSectionWhole) {
  KeyedStack stack{"tully-chat-backup"};
  store::Database& db = stack.running.stack->services().db;
  store_sample_turn(db, kSession, "First");
  domain::AttemptRecord attempt{.provider = "openai", .model = "gpt-4o-mini",
                                .outcome = domain::AttemptOutcome::answered, .input_tokens = 12, .output_tokens = 3,
                                .latency_ms = 800};
  // One usage call with one answered attempt, so the export has something to carry in `aiUsage`.
  domain::record_call(db, {"chat", domain::Clock::now(), 800, {attempt}});

  const json document = stack.client.get("/api/settings/export").json();
  ASSERT_EQ(document["chat"]["turns"].size(), 1u);
  ASSERT_EQ(document["aiUsage"]["calls"].size(), 1u);

  // Written after the export, so a successful import must remove it.
  store_sample_turn(db, kOtherSession, "After the backup");
  json bad = document;
  bad["chat"]["turns"][0]["sessionId"] = kOtherSession;  // a session the backup does not list
  // A valid change in another section, to show that one bad section refuses the whole document.
  bad["profile"] = {{"name", "Should not land"}};
  const auto refused = stack.client.post("/api/settings/import", bad);
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.json()["details"]["errors"][0]["field"], "chat.turns[0].sessionId");
  // Four messages: the first turn and the one added after the backup, each counted twice.
  EXPECT_EQ(stack.client.get("/api/stats/dashboard").json()["ai"]["chatMessages"], 4) << "nothing replaced";
  EXPECT_NE(stack.client.get("/api/user/profile").json().value("name", ""), "Should not land");

  ASSERT_EQ(stack.client.post("/api/settings/import", document).status, 200);
  // The good import replaces the history: the post-backup turn is gone and one turn remains.
  EXPECT_EQ(stack.client.get("/api/stats/dashboard").json()["ai"], json({{"chatMessages", 2}, {"chatSessions", 1}}));
  const json again = stack.client.get("/api/settings/export").json();
  EXPECT_EQ(again["chat"], document["chat"]);
  EXPECT_EQ(again["aiUsage"], document["aiUsage"]);
}

}  // namespace
}  // namespace tully::testing
