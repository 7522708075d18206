/*
 * Checks dashboard_stats and weekly_activity against a temporary database. XP awards and runs are
 * recorded at fixed instants, so each daily boundary can be traced by hand. The fixture pins the
 * time zone to UTC, so local days match UTC dates unless a test installs its own zone.
 */
#include "domain/stats/stats.hpp"

#include <gtest/gtest.h>

#include "domain/gamification/engine.hpp"
#include "domain/runs/run_store.hpp"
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
  // Name and currentRole alone give a completeness of 0.2.
  EXPECT_DOUBLE_EQ(stats["profile"]["completeness"].get<double>(), 0.2);
  // A single 15 XP award ends with 25 XP, level 1, one achievement and a one-day streak.
  EXPECT_EQ(stats["gamification"], json({{"level", 1}, {"xp", 25}, {"achievements", 1}, {"streak", 1}}));
  EXPECT_EQ(stats["jobs"]["saved"], 0);
  EXPECT_EQ(stats["automation"]["recentRuns"], json::array());
}

TEST_F(StatsTest, AutomationFiguresCountRunsByStatusAndTodayByTheLocalDay) {
  testing::ScopedTimeZone east("XXX-02");  // UTC+2: local midnight of 3 March is 22:00Z on 2 March
  struct Run {
    const char* id;
    const char* created;
    const char* status;  // pending stays live
  };
  for (const Run& run : {Run{"run-a", "2026-03-01T09:00:00.000Z", "success"},
                         Run{"run-b", "2026-03-02T21:30:00.000Z", "error"},      // 23:30 local, 2 March
                         Run{"run-c", "2026-03-02T22:30:00.000Z", "success"},    // 00:30 local, 3 March
                         Run{"run-d", "2026-03-03T08:00:00.000Z", "cancelled"},
                         Run{"run-e", "2026-03-03T09:00:00.000Z", "success"},
                         Run{"run-f", "2026-03-03T09:30:00.000Z", "pending"}}) {
    db.transaction([&] {
      runs::insert_run(db, {.id = run.id, .type = "scrape", .input = json::object(), .created_at = run.created});
      if (std::string(run.status) != "pending") runs::finish_run(db, run.id, {.status = run.status}, run.created);
    });
  }
  // Now is 12:00 local on 3 March. error and cancelled runs count as finished, so success is 3 of
  // 5 finished, or 60. Today counts run-c, run-d, run-e and run-f, which all fall on 3 March local
  // time, giving 4. run-a and run-b fall on earlier local days.
  const json automation = dashboard_stats(db, json::object(), at("2026-03-03T10:00:00.000Z"))["automation"];
  EXPECT_EQ(automation["totalRuns"], 6);
  EXPECT_EQ(automation["successfulRuns"], 3);
  EXPECT_EQ(automation["successRate"], 60) << "3 of 5 finished; the pending run is not finished";
  EXPECT_EQ(automation["todayRuns"], 4);
  // recentRuns holds the five newest runs, newest first, from run-f down to run-b. run-a, the
  // oldest, is left out.
  ASSERT_EQ(automation["recentRuns"].size(), 5u);
  EXPECT_EQ(automation["recentRuns"][0],
            json({{"id", "run-f"}, {"type", "scrape"}, {"status", "pending"}, {"createdAt", "2026-03-03T09:30:00.000Z"}}));
  EXPECT_EQ(automation["recentRuns"][4]["id"], "run-b");
}

TEST_F(StatsTest, WeeklyActivityCoversTheLastSevenLocalDays) {
  award_xp(db, "pipeline_job_search", 15, at("2026-02-23T10:00:00.000Z"));  // eight days back: outside
  award_xp(db, "pipeline_resume_save", 20, at("2026-02-25T10:00:00.000Z"));
  award_xp(db, "pipeline_resume_enhance", 35, at("2026-03-03T09:00:00.000Z"));

  // The window ends on 3 March and begins six days earlier, on 25 February. 2026 is not a leap
  // year, so days[3] is 28 February. The 23 February award falls outside the window, so totalXP is
  // 20 + 35 = 55.
  const json weekly = weekly_activity(db, at("2026-03-03T12:00:00.000Z"));
  ASSERT_EQ(weekly["days"].size(), 7u);
  EXPECT_EQ(weekly["days"][0], json({{"date", "2026-02-25"}, {"actions", 1}, {"xpEarned", 20}}));
  EXPECT_EQ(weekly["days"][3], json({{"date", "2026-02-28"}, {"actions", 0}, {"xpEarned", 0}}));
  EXPECT_EQ(weekly["days"][6], json({{"date", "2026-03-03"}, {"actions", 1}, {"xpEarned", 35}}));
  EXPECT_EQ(weekly["totalXP"], 55);
  EXPECT_EQ(weekly["topCategory"], "profile");

  // A window from 26 March to 1 April holds no awards, and that yields unknown as the top
  // category.
  EXPECT_EQ(weekly_activity(db, at("2026-04-01T12:00:00.000Z"))["topCategory"], "unknown");
}

}  // namespace
}  // namespace tully::domain
