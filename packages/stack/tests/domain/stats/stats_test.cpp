#include "domain/stats/stats.hpp"

#include <gtest/gtest.h>

#include "domain/gamification/engine.hpp"
#include "domain/gamification/test_support.hpp"

namespace tully::domain {
namespace {

using nlohmann::json;
using testing::at;

class StatsTest : public ::testing::Test {
 protected:
  testing::ScopedTimeZone zone_{"UTC0"};
  testing::TempDatabase temp_;
  store::Database& db = temp_.db();
};

TEST_F(StatsTest, DashboardHasTenRecordsWithCompletenessAndProgress) {
  award_xp(db, "pipeline_job_search", 15, at("2026-03-02T10:00:00.000Z"));
  const json stats = dashboard_stats(db, {{"name", "Ada"}, {"currentRole", "Designer"}}, at("2026-03-02T12:00:00.000Z"));
  for (const char* key : {"profile", "jobs", "resumes", "coverLetters", "portfolio", "interviews", "skills", "ai",
                          "gamification", "automation"})
    EXPECT_TRUE(stats[key].is_object()) << key;
  EXPECT_DOUBLE_EQ(stats["profile"]["completeness"].get<double>(), 0.2);
  EXPECT_EQ(stats["gamification"], json({{"level", 1}, {"xp", 25}, {"achievements", 1}, {"streak", 1}}));
  EXPECT_EQ(stats["jobs"]["saved"], 0);
  EXPECT_EQ(stats["automation"]["recentRuns"], json::array());
}

TEST_F(StatsTest, WeeklyActivityCoversTheLastSevenLocalDays) {
  award_xp(db, "pipeline_job_search", 15, at("2026-02-23T10:00:00.000Z"));  // eight days back: outside
  award_xp(db, "pipeline_resume_save", 20, at("2026-02-25T10:00:00.000Z"));
  award_xp(db, "pipeline_resume_enhance", 35, at("2026-03-03T09:00:00.000Z"));

  const json weekly = weekly_activity(db, at("2026-03-03T12:00:00.000Z"));
  ASSERT_EQ(weekly["days"].size(), 7u);
  EXPECT_EQ(weekly["days"][0], json({{"date", "2026-02-25"}, {"actions", 1}, {"xpEarned", 20}}));
  EXPECT_EQ(weekly["days"][3], json({{"date", "2026-02-28"}, {"actions", 0}, {"xpEarned", 0}}));
  EXPECT_EQ(weekly["days"][6], json({{"date", "2026-03-03"}, {"actions", 1}, {"xpEarned", 35}}));
  EXPECT_EQ(weekly["totalXP"], 55);
  EXPECT_EQ(weekly["topCategory"], "profile");

  EXPECT_EQ(weekly_activity(db, at("2026-04-01T12:00:00.000Z"))["topCategory"], "unknown");
}

}  // namespace
}  // namespace tully::domain
