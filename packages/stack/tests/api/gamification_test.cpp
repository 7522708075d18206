/*
 * Tests the gamification routes on a stack held by the fixture: award-xp validation and its
 * progress answer, today's three challenges and claiming one only after its goal is reached, a
 * workspace backup carrying progression into a second stack, and the access key being required.
 * Each TEST_F builds a new fixture and so a new stack.
 */
#include <gtest/gtest.h>

#include "domain/gamification/clock.hpp"
#include "support/test_stack.hpp"
#include "util/time.hpp"

namespace tully::testing {
namespace {

using nlohmann::json;
using domain::Clock;
using domain::end_of_local_day;
using tully::iso_time;
using domain::local_date;

class GamificationRoutes : public ::testing::Test {
 protected:
  KeyedStack stack{"tully-gamification"};
};

TEST_F(GamificationRoutes, AwardXpValidatesReasonAndAmountAndAnswersWithProgress) {
  struct Case {
    const char* name;
    std::string body;
    int status;
  };
  // Amounts must be whole numbers from 1 to 500 and the reason a known name; a body that is not an
  // object or not JSON is 400 rather than 422.
  const Case cases[] = {
      {"unknown reason", R"({"amount": 15, "reason": "free_xp"})", 422},
      {"missing reason", R"({"amount": 15})", 422},
      {"reason not text", R"({"amount": 15, "reason": 7})", 422},
      {"zero", R"({"amount": 0, "reason": "pipeline_job_search"})", 422},
      {"above 500", R"({"amount": 501, "reason": "pipeline_job_search"})", 422},
      {"fraction", R"({"amount": 15.5, "reason": "pipeline_job_search"})", 422},
      {"amount as text", R"({"amount": "15", "reason": "pipeline_job_search"})", 422},
      {"not an object", R"([15, "pipeline_job_search"])", 400},
      {"not JSON", R"({"amount": )", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = stack.client.request("POST", "/api/gamification/award-xp", c.body);
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(result.json().contains("message"));
  }
  // None of the refused requests awarded anything.
  EXPECT_EQ(stack.client.get("/api/gamification/progress").json()["xp"], 0);

  const auto awarded = stack.client.post("/api/gamification/award-xp", {{"amount", 500}, {"reason", "pipeline_scraper_jobs"}});
  ASSERT_EQ(awarded.status, 200);
  const json progress = awarded.json();
  EXPECT_EQ(progress["xp"], 535);  // with First Quest (10) and Rising Star (25)
  EXPECT_EQ(progress["level"], 4);
  EXPECT_EQ(progress["xpForNextLevel"], 850);
  // The award is logged under the reason it was given.
  EXPECT_EQ(progress["stats"]["actionHistory"].back()["action"], "pipeline_scraper_jobs");
}

// A new user's hub and dashboard show the day's challenges before the first action is logged.
TEST_F(GamificationRoutes, AFreshWorkspaceHasTodaysThreeChallenges) {
  const auto answer = stack.client.get("/api/gamification/challenges");
  ASSERT_EQ(answer.status, 200);
  const json challenges = answer.json()["challenges"];
  ASSERT_EQ(challenges.size(), 3u);
  // Computed here from Clock::now(), so the expected end of today follows the local day at the
  // moment of the check.
  const std::string end_of_today = iso_time(end_of_local_day(local_date(Clock::now())));
  for (const auto& c : challenges) {
    SCOPED_TRACE(c.dump());
    EXPECT_EQ(c["validUntil"], end_of_today);
    EXPECT_EQ(c["completed"], false);
    EXPECT_EQ(c["progress"], 0);
    EXPECT_GT(c["goal"], 0);
  }
  // Offered is not reached: nothing can be claimed before something is done.
  EXPECT_EQ(stack.client.post("/api/gamification/challenges/" + challenges[0]["id"].get<std::string>() + "/complete").status,
            409);
}

TEST_F(GamificationRoutes, DailyChallengeIsClaimedOnceAfterItsGoalIsReached) {
  // One job-search action; the test then claims challenges[0], so that challenge's goal must be
  // met by this single action.
  ASSERT_EQ(stack.client.post("/api/gamification/award-xp", {{"amount", 15}, {"reason", "pipeline_job_search"}}).status,
            200);

  const json challenges = stack.client.get("/api/gamification/challenges").json()["challenges"];
  ASSERT_EQ(challenges.size(), 3u);
  const std::string id = challenges[0]["id"];
  const auto claimed = stack.client.post("/api/gamification/challenges/" + id + "/complete");
  ASSERT_EQ(claimed.status, 200);
  EXPECT_EQ(claimed.json()["challenge"]["completed"], true);
  // The claim answers with the challenge's own xpReward.
  EXPECT_EQ(claimed.json()["xpAwarded"], challenges[0]["xpReward"]);

  const auto again = stack.client.post("/api/gamification/challenges/" + id + "/complete");
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.json()["message"], "This challenge was already completed today.");
  EXPECT_EQ(stack.client.post("/api/gamification/challenges/no_such_challenge/complete").status, 404);

  // The claim counts in both the weekly and monthly summaries.
  EXPECT_EQ(stack.client.get("/api/gamification/weekly").json()["challengesCompleted"], 1);
  EXPECT_EQ(stack.client.get("/api/gamification/monthly").json()["challengesCompleted"], 1);
  const json achievements = stack.client.get("/api/gamification/achievements").json();
  ASSERT_TRUE(achievements.is_array());
  EXPECT_GE(achievements.size(), 20u);
}

TEST_F(GamificationRoutes, WorkspaceBackupCarriesProgressionIntoAFreshWorkspace) {
  ASSERT_EQ(stack.client.post("/api/gamification/award-xp", {{"amount", 35}, {"reason", "pipeline_resume_enhance"}}).status,
            200);
  const json backup = stack.client.get("/api/settings/export").json();
  ASSERT_TRUE(backup["gamification"].is_object());

  KeyedStack fresh{"tully-gamification-restore"};
  json broken = backup;
  // Corrupts one action's timestamp, so the whole import must be refused.
  broken["gamification"]["actions"][0]["timestamp"] = "not a time";
  const auto refused = fresh.client.post("/api/settings/import", broken);
  EXPECT_EQ(refused.status, 422);
  // The refused import left the fresh workspace at zero XP.
  EXPECT_EQ(fresh.client.get("/api/gamification/progress").json()["xp"], 0);

  ASSERT_EQ(fresh.client.post("/api/settings/import", backup).status, 200);
  // After a good import, progress and achievements match the source workspace exactly.
  EXPECT_EQ(fresh.client.get("/api/gamification/progress").json(), stack.client.get("/api/gamification/progress").json());
  EXPECT_EQ(fresh.client.get("/api/gamification/achievements").json(),
            stack.client.get("/api/gamification/achievements").json());
}

TEST_F(GamificationRoutes, EveryRouteNeedsTheAccessKey) {
  // A client on the same port sending no access key.
  Client anonymous(stack.running.port());
  for (const char* path : {"/api/gamification/progress", "/api/gamification/achievements", "/api/stats/dashboard"})
    EXPECT_EQ(anonymous.get(path).status, 401) << path;
  EXPECT_EQ(anonymous.post("/api/gamification/award-xp", {{"amount", 15}, {"reason", "pipeline_job_search"}}).status,
            401);
}

}  // namespace
}  // namespace tully::testing
