/*
 * Checks the daily challenge pick and how progress is counted from a day's action tallies.
 * challenges_for_day must give the same set for the same date, a warm-up in the first slot, and
 * two non-warm-ups of different categories. The set must vary across days, and over 60 days every
 * pool entry must appear. Progress must exclude challenge claims.
 */
#include "domain/gamification/challenges.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tully::domain {
namespace {

// Dereferences the parse result unchecked, so only well-formed dates may be passed.
LocalDate day(const char* text) { return *parse_date(text); }

std::vector<std::string> ids_for(LocalDate d) {
  std::vector<std::string> ids;
  for (const auto* c : challenges_for_day(d)) ids.emplace_back(c->id);
  return ids;
}

TEST(Challenges, DailySetIsStableForADateAndRotatesAcrossDates) {
  EXPECT_EQ(ids_for(day("2026-12-15")), ids_for(day("2026-12-15")));

  std::set<std::vector<std::string>> sets;
  std::set<std::string> seen;
  LocalDate d = day("2026-01-01");
  // Sixty days from 1 January cover two months; each day is checked for the slot rules.
  for (int i = 0; i < 60; ++i, d = add_days(d, 1)) {
    const auto picked = challenges_for_day(d);
    SCOPED_TRACE(format_date(d));
    EXPECT_TRUE(picked[0]->warm_up);
    EXPECT_FALSE(picked[1]->warm_up);
    EXPECT_FALSE(picked[2]->warm_up);
    EXPECT_NE(picked[1]->category, picked[2]->category);
    sets.insert(ids_for(d));
    for (const auto* c : picked) seen.insert(std::string(c->id));
  }
  // More than half of the 60 days must have a different set.
  EXPECT_GT(sets.size(), 30u);                  // days differ
  EXPECT_EQ(seen.size(), challenge_pool().size());  // and over two months every challenge comes up
}

TEST(Challenges, PoolCoversTheFiveCategoriesWithUniqueIds) {
  std::set<std::string_view> ids, categories;
  for (const auto& c : challenge_pool()) {
    EXPECT_TRUE(ids.insert(c.id).second) << c.id;
    categories.insert(c.category);
    EXPECT_GT(c.goal, 0);
    EXPECT_GT(c.xp_reward, 0);
  }
  EXPECT_EQ(categories, (std::set<std::string_view>{"profile", "job_search", "skill_building", "social", "engagement"}));
}

TEST(Challenges, ProgressCountsTheDaysActionsButNotClaims) {
  // Each tally holds an action, its local day, a count and the XP it earned, as the expected
  // values show.
  const std::vector<ActionTally> day = {
      {"challenge_completed", "2026-03-01", 1, 15},
      {"cover_letter_generated", "2026-03-01", 1, 30},
      {"job_saved", "2026-03-01", 2, 20},
      {"pipeline_job_search", "2026-03-01", 1, 15},
  };
  struct Case {
    const char* id;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"clock_in", 4},          {"spark_of_progress", 65}, {"scout_party", 2}, {"market_sweep", 1},
      {"reach_out", 1},         {"all_rounder", 2},        {"showcase", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(challenge_progress(*find_challenge(c.id), day), c.expected) << c.id;
  // Every warm-up is met by any single action the stack rewards.
  const std::vector<ActionTally> one_action = {{"job_saved", "2026-03-01", 1, 10}};
  // A single saved job must meet the goal of every warm-up.
  for (const auto& c : challenge_pool()) {
    if (!c.warm_up) continue;
    EXPECT_GE(challenge_progress(c, one_action), c.goal) << c.id;
  }
}

}  // namespace
}  // namespace tully::domain
