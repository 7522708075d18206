/*
 * Runs the gamification engine against a fresh migrated database in UTC. Every call here reads or
 * writes that one database: actions and XP grants, progress records, achievement and challenge
 * lists, claims, and weekly and monthly summaries. XP, levels, streaks, history, unlocks and
 * claims are checked as they appear in those read-backs. Rewards roll back with an enclosing
 * transaction. A failed claim or grant throws Refusal with a kind and changes nothing.
 */
#include "domain/gamification/engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "domain/gamification/challenges.hpp"
#include "domain/gamification/test_support.hpp"

namespace tully::domain {
namespace {

using nlohmann::json;
using testing::at;

// Members are built in declaration order, so the zone is set and the database is migrated before
// db binds to it.
class GamificationTest : public ::testing::Test {
 protected:
  testing::ScopedTimeZone zone_{"UTC0"};
  testing::TempDatabase temp_;
  store::Database& db = temp_.db();

  // Collects ids of the achievements the list marks as unlocked, in list order.
  std::vector<std::string> unlocked_ids() {
    std::vector<std::string> ids;
    for (const auto& a : achievement_list(db))
      if (a["unlocked"].get<bool>()) ids.push_back(a["id"]);
    return ids;
  }
};

TEST_F(GamificationTest, ActionAwardsItsXpBumpsCountersLogsAndUnlocksInOneGo) {
  record_action(db, ActionKind::job_saved, at("2026-03-02T10:00:00.000Z"));

  const json progress = progress_record(db, at("2026-03-02T11:00:00.000Z"));
  // 10 for the saved job, then First Quest (10) and Bookmarked (10) unlocked by it.
  EXPECT_EQ(progress["xp"], 30);
  EXPECT_EQ(progress["level"], 1);
  // At level 1 the next level is reached at 100 XP.
  EXPECT_EQ(progress["xpForNextLevel"], 100);
  EXPECT_EQ(progress["achievements"], json({"first_quest", "bookmarked"}));
  EXPECT_EQ(progress["stats"]["jobsSaved"], 1);
  // The saved-job count is reported under both jobsSaved and savedJobs.
  EXPECT_EQ(progress["stats"]["savedJobs"], 1);
  EXPECT_EQ(progress["stats"]["actionHistory"],
            json::parse(R"([{"action":"job_saved","timestamp":"2026-03-02T10:00:00.000Z"}])"));
  EXPECT_EQ(progress["currentStreak"], 1);
  EXPECT_EQ(progress["lastActiveDate"], "2026-03-02");

  const json list = achievement_list(db);
  const auto bookmarked = std::find_if(list.begin(), list.end(), [](const json& a) { return a["id"] == "bookmarked"; });
  ASSERT_NE(bookmarked, list.end());
  EXPECT_EQ((*bookmarked)["unlockedAt"], "2026-03-02T10:00:00.000Z");
}

TEST_F(GamificationTest, RolledBackFeatureWriteTakesItsRewardWithIt) {
  // The grant runs inside the caller's transaction, so the throw undoes the XP, the log entry and
  // the unlocks together.
  EXPECT_THROW(db.transaction([&] {
    record_action(db, ActionKind::job_applied, at("2026-03-02T10:00:00.000Z"));
    throw std::runtime_error("the feature's own write failed");
  }),
               std::runtime_error);

  const json progress = progress_record(db, at("2026-03-02T11:00:00.000Z"));
  EXPECT_EQ(progress["xp"], 0);
  EXPECT_TRUE(progress["achievements"].empty());
  EXPECT_TRUE(progress["stats"]["actionHistory"].empty());
  EXPECT_TRUE(unlocked_ids().empty());
}

TEST_F(GamificationTest, AchievementXpCanCarryTheLevelAcrossABand) {
  // 3 × 75 (interviews) + First Quest 10 + Mic Check 20 = 255 → level 3, which unlocks Rising Star (+25).
  for (int i = 0; i < 3; ++i) record_action(db, ActionKind::interview_completed, at("2026-03-02T10:00:00.000Z"));
  const json progress = progress_record(db, at("2026-03-02T11:00:00.000Z"));
  // 255 plus Rising Star's 25 gives 280.
  EXPECT_EQ(progress["xp"], 280);
  EXPECT_EQ(progress["level"], 3);
  // At level 3 the next level is reached at 500 XP.
  EXPECT_EQ(progress["xpForNextLevel"], 500);
  EXPECT_NE(std::find(progress["achievements"].begin(), progress["achievements"].end(), "rising_star"),
            progress["achievements"].end());
}

// A grant is accepted only with a known reason and an amount from 1 to 500. Any other grant throws
// Refusal of kind invalid and logs nothing, so the history length equals the number accepted.
TEST_F(GamificationTest, AwardXpAcceptsKnownReasonsAndAmountsFromOneTo500) {
  struct Case {
    const char* reason;
    std::int64_t amount;
    bool accepted;
  };
  const Case cases[] = {
      {"pipeline_job_search", 15, true},   {"skills_ai_analysis_completed", 35, true},
      {"pipeline_scraper_jobs", 1, true},  {"pipeline_resume_enhance", 500, true},
      {"pipeline_job_search", 0, false},   {"pipeline_job_search", 501, false},
      {"pipeline_job_search", -20, false}, {"free_xp", 10, false},
      {"", 10, false},
  };
  std::int64_t expected_log = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.reason) + " " + std::to_string(c.amount));
    if (c.accepted) {
      EXPECT_NO_THROW(award_xp(db, c.reason, c.amount, at("2026-03-02T10:00:00.000Z")));
      ++expected_log;
    } else {
      try {
        award_xp(db, c.reason, c.amount, at("2026-03-02T10:00:00.000Z"));
        ADD_FAILURE() << "accepted";
      } catch (const Refusal& e) {
        EXPECT_EQ(e.kind, RefusalKind::invalid);
      }
    }
  }
  const json progress = progress_record(db, at("2026-03-02T11:00:00.000Z"));
  EXPECT_EQ(progress["stats"]["actionHistory"].size(), expected_log);
  // The last accepted case is the one that must end the history.
  EXPECT_EQ(progress["stats"]["actionHistory"].back()["action"], "pipeline_resume_enhance");
}

TEST_F(GamificationTest, StreaksFollowDaysOfActivityAndBreakAfterAMissedDay) {
  // Active days are 1, 2 and 3 March; the two grants on the 2nd count once, so the streak is 3.
  award_xp(db, "pipeline_job_search", 15, at("2026-03-01T09:00:00.000Z"));
  award_xp(db, "pipeline_job_search", 15, at("2026-03-02T22:00:00.000Z"));
  award_xp(db, "pipeline_job_search", 15, at("2026-03-02T23:00:00.000Z"));
  award_xp(db, "pipeline_job_search", 15, at("2026-03-03T08:00:00.000Z"));
  EXPECT_EQ(progress_record(db, at("2026-03-03T12:00:00.000Z"))["currentStreak"], 3);
  // On the 4th the streak still reads 3 because that day has not ended. On the 5th the whole of
  // the 4th was missed, so it reads 0.
  EXPECT_EQ(progress_record(db, at("2026-03-04T12:00:00.000Z"))["currentStreak"], 3);
  EXPECT_EQ(progress_record(db, at("2026-03-05T12:00:00.000Z"))["currentStreak"], 0);

  // Activity on the 5th restarts the streak at 1, while the longest stays 3.
  award_xp(db, "pipeline_job_search", 15, at("2026-03-05T12:00:00.000Z"));
  const json progress = progress_record(db, at("2026-03-05T13:00:00.000Z"));
  EXPECT_EQ(progress["currentStreak"], 1);
  EXPECT_EQ(progress["longestStreak"], 3);
  EXPECT_EQ(progress["lastActiveDate"], "2026-03-05");
  EXPECT_EQ(gamification_totals(db, at("2026-03-05T13:00:00.000Z"))["streak"], 1);
}

TEST_F(GamificationTest, StreakDaysAreLocalDays) {
  testing::ScopedTimeZone tokyo("JST-9");
  // 20:00 and 23:00 UTC on the 1st are 05:00 and 08:00 on the 2nd in Tokyo: one local day, not two.
  award_xp(db, "pipeline_job_search", 15, at("2026-03-01T20:00:00.000Z"));
  award_xp(db, "pipeline_job_search", 15, at("2026-03-01T23:00:00.000Z"));
  const json progress = progress_record(db, at("2026-03-02T00:00:00.000Z"));
  EXPECT_EQ(progress["currentStreak"], 1);
  EXPECT_EQ(progress["lastActiveDate"], "2026-03-02");
}

// Grants one second apart, 7 more than the history limit, must keep only the newest entries in
// time order.
TEST_F(GamificationTest, ActionHistoryKeepsTheNewestEntriesInOrder) {
  const TimePoint start = at("2026-03-02T08:00:00.000Z");
  const int total = kActionHistoryLimit + 7;
  for (int i = 0; i < total; ++i) award_xp(db, "pipeline_job_search", 1, start + std::chrono::seconds(i));
  const json history = progress_record(db, start + std::chrono::hours(1))["stats"]["actionHistory"];
  ASSERT_EQ(history.size(), static_cast<std::size_t>(kActionHistoryLimit));
  // The 7 oldest, seconds 0 to 6, are dropped. The last entry at second 56 means total - 1 = 56,
  // so the limit is 50.
  EXPECT_EQ(history.front()["timestamp"], "2026-03-02T08:00:07.000Z");
  EXPECT_EQ(history.back()["timestamp"], "2026-03-02T08:00:56.000Z");
}

TEST_F(GamificationTest, HiddenAchievementsKeepTheirSecretUntilUnlocked) {
  // Finds night_owl in the list, or yields null json when it is absent.
  auto night_owl = [&] {
    for (const auto& a : achievement_list(db))
      if (a["id"] == "night_owl") return a;
    return json();
  };
  // Before unlocking, the list shows a placeholder name.
  EXPECT_EQ(night_owl()["name"], "Hidden Achievement");
  EXPECT_EQ(night_owl()["hidden"], true);
  // 03:00 in the UTC fixture is the local hour that unlocks it.
  award_xp(db, "pipeline_job_search", 15, at("2026-03-02T03:00:00.000Z"));
  EXPECT_EQ(night_owl()["name"], "Night Owl");
  EXPECT_EQ(night_owl()["unlocked"], true);
}

// Walks one day's challenges. Nothing can be claimed before its goal is met. One action meets the
// warm-up in slot 0. Failed claims give conflict, or not_found for an unknown id, and add no XP. A
// claim succeeds once and the next day starts unclaimed.
TEST_F(GamificationTest, ChallengesAreOfferedFromTheFirstDayAndClaimOnlyOnceAtGoal) {
  const TimePoint now = at("2026-03-02T12:00:00.000Z");
  // Before anything was logged: today's three, none reached, none claimable.
  const json first_day = daily_challenge_list(db, now)["challenges"];
  ASSERT_EQ(first_day.size(), 3u);
  for (const auto& c : first_day) {
    EXPECT_EQ(c["progress"], 0);
    EXPECT_EQ(c["completed"], false);
  }
  try {
    claim_challenge(db, first_day[0]["id"].get<std::string>(), now);
    ADD_FAILURE() << "claimed before its goal was reached";
  } catch (const Refusal& e) {
    EXPECT_EQ(e.kind, RefusalKind::conflict);
  }

  award_xp(db, "pipeline_job_search", 15, at("2026-03-02T10:00:00.000Z"));
  const json challenges = daily_challenge_list(db, now)["challenges"];
  ASSERT_EQ(challenges.size(), 3u);
  // Logging an action must not reshuffle the day's set.
  for (std::size_t i = 0; i < challenges.size(); ++i) EXPECT_EQ(challenges[i]["id"], first_day[i]["id"]);
  for (const auto& c : challenges) {
    // Offers expire at the last millisecond of the local day.
    EXPECT_EQ(c["validUntil"], "2026-03-02T23:59:59.999Z");
    EXPECT_EQ(c["completed"], false);
  }
  const json& warm_up = challenges[0];
  EXPECT_GE(warm_up["progress"], warm_up["goal"]);
  const auto unmet = std::find_if(challenges.begin(), challenges.end(),
                                  [](const json& c) { return c["progress"] < c["goal"]; });
  ASSERT_NE(unmet, challenges.end());

  auto claim_fails_with = [&](const std::string& id) {
    try {
      claim_challenge(db, id, now);
    } catch (const Refusal& e) {
      return e.kind;
    }
    ADD_FAILURE() << id << " was claimed";
    return RefusalKind::invalid;
  };
  const std::int64_t xp_before = progress_record(db, now)["xp"];
  EXPECT_EQ(claim_fails_with((*unmet)["id"]), RefusalKind::conflict);
  EXPECT_EQ(claim_fails_with("no_such_challenge"), RefusalKind::not_found);
  // A real challenge that is not in today's set must also be refused as a conflict; the first such
  // challenge is enough.
  for (const auto& c : challenge_pool()) {
    const bool offered = std::any_of(challenges.begin(), challenges.end(), [&](const json& o) { return o["id"] == c.id; });
    if (!offered) {
      EXPECT_EQ(claim_fails_with(std::string(c.id)), RefusalKind::conflict);
      break;
    }
  }
  // None of the refused claims may have added XP.
  EXPECT_EQ(progress_record(db, now)["xp"], xp_before);

  const json claimed = claim_challenge(db, warm_up["id"].get<std::string>(), now);
  EXPECT_EQ(claimed["completed"], true);
  EXPECT_EQ(claim_fails_with(warm_up["id"]), RefusalKind::conflict);

  const json progress = progress_record(db, now);
  // The reward, plus Daily Quester (15) unlocked by the first claim.
  EXPECT_EQ(progress["xp"], xp_before + warm_up["xpReward"].get<std::int64_t>() + 15);
  EXPECT_EQ(progress["stats"]["actionHistory"].back()["action"], "challenge_completed");
  // Claims are recorded under the local day's date.
  EXPECT_EQ(progress["dailyChallenges"]["2026-03-02"], json({warm_up["id"]}));
  EXPECT_EQ(daily_challenge_list(db, now)["challenges"][0]["completed"], true);
  // The next day brings a fresh, unclaimed set.
  for (const auto& c : daily_challenge_list(db, at("2026-03-03T12:00:00.000Z"))["challenges"])
    EXPECT_EQ(c["completed"], false);
}

TEST_F(GamificationTest, WeeklyAndMonthlySummariesAddUpTheLog) {
  // With no logged actions there is no top category, so it is null.
  EXPECT_EQ(weekly_summary(db, at("2026-03-04T12:00:00.000Z"))["topCategory"], nullptr);

  // Sunday 1 March belongs to the previous week but the same month.
  record_action(db, ActionKind::job_saved, at("2026-03-01T10:00:00.000Z"));            // 10 + 10 + 10
  record_action(db, ActionKind::cover_letter_generated, at("2026-03-02T10:00:00.000Z"));  // 30 + 15
  record_action(db, ActionKind::cover_letter_generated, at("2026-03-03T10:00:00.000Z"));  // 30 + 20 (three days)
  record_action(db, ActionKind::resume_generated, at("2026-03-03T11:00:00.000Z"));        // 30 + 15

  const json weekly = weekly_summary(db, at("2026-03-04T12:00:00.000Z"));
  EXPECT_EQ(weekly["actionsCount"], 3);
  // The week starts Monday 2 March, so the 1st is left out: 45 + 50 + 45 = 140 over 3 actions.
  EXPECT_EQ(weekly["xpEarned"], 140);
  EXPECT_EQ(weekly["challengesCompleted"], 0);
  EXPECT_EQ(weekly["topCategory"], "social");

  const json monthly = monthly_summary(db, at("2026-03-04T12:00:00.000Z"));
  // The month adds the 30 from the 1st: 30 + 140 = 170 over 4 actions, with 1–3 March giving a
  // 3-day streak.
  EXPECT_EQ(monthly["totalXP"], 170);
  EXPECT_EQ(monthly["actionsCount"], 4);
  EXPECT_EQ(monthly["achievementsUnlocked"], 5);
  EXPECT_EQ(monthly["levelsGained"], 1);
  EXPECT_EQ(monthly["streakDays"], 3);
  // An April instant sees none of the March log.
  EXPECT_EQ(monthly_summary(db, at("2026-04-01T12:00:00.000Z"))["totalXP"], 0);
}

}  // namespace
}  // namespace tully::domain
