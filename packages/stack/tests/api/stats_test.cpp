/*
 * Checks the stats routes on a fresh stack and after one profile update. The dashboard carries ten
 * sections, each an object, with zero profile completeness and starting gamification values, and
 * filling three profile members raises completeness to 0.3. The weekly report has seven days and
 * an unknown top category when nothing is recorded, and the career report exposes an interview
 * trend array and a numeric skill coverage.
 */
#include <gtest/gtest.h>

#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

using nlohmann::json;

TEST(StatsRoutes, DashboardCarriesTenRecordsAndTheStoredProfilesCompleteness) {
  KeyedStack stack{"tully-stats"};
  const json fresh = stack.client.get("/api/stats/dashboard").json();
  for (const char* key : {"profile", "jobs", "resumes", "coverLetters", "portfolio", "interviews", "skills", "ai",
                          "gamification", "automation"})
    EXPECT_TRUE(fresh[key].is_object()) << key;
  EXPECT_EQ(fresh["profile"]["completeness"], 0);
  EXPECT_EQ(fresh["gamification"], json({{"level", 1}, {"xp", 0}, {"achievements", 0}, {"streak", 0}}));

  ASSERT_EQ(stack.client.put("/api/user/profile", {{"name", "Ada"}, {"currentRole", "Level Designer"}, {"location", "Lyon"}})
                .status,
            200);
  EXPECT_DOUBLE_EQ(stack.client.get("/api/stats/dashboard").json()["profile"]["completeness"].get<double>(), 0.3);

  const json weekly = stack.client.get("/api/stats/weekly").json();
  EXPECT_EQ(weekly["days"].size(), 7u);
  EXPECT_EQ(weekly["topCategory"], "unknown");
  const json career = stack.client.get("/api/stats/career").json();
  EXPECT_TRUE(career["interviewTrend"].is_array());
  EXPECT_TRUE(career["skillCoverage"].is_number());
}

}  // namespace
}  // namespace tully::testing
