/*
 * Checks the achievement catalogue against the client's fixed category and rarity sets, and checks
 * which achievements newly_earned returns for given progress facts. Already-earned ids passed as
 * the second argument are left out of the result.
 */
#include "domain/gamification/achievements.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace tully::domain {
namespace {

// Turns the returned pointers into their ids so whole results compare as one vector.
std::vector<std::string> ids(const std::vector<const Achievement*>& list) {
  std::vector<std::string> out;
  for (const auto* a : list) out.emplace_back(a->id);
  return out;
}

// Each id must be unique, each category and rarity must come from the client's sets, and each set
// value must be used at least once.
TEST(Achievements, CatalogueUsesOnlyTheClientsEnumerations) {
  const std::set<std::string_view> categories{"progress", "social", "skill", "special", "milestone"};
  const std::set<std::string_view> rarities{"common", "rare", "epic", "legendary"};
  std::set<std::string_view> seen_ids, seen_categories, seen_rarities;
  int hidden = 0;
  for (const auto& a : achievements()) {
    EXPECT_TRUE(seen_ids.insert(a.id).second) << a.id;
    EXPECT_TRUE(categories.contains(a.category)) << a.id;
    EXPECT_TRUE(rarities.contains(a.rarity)) << a.id;
    EXPECT_FALSE(a.icon.empty());
    EXPECT_GT(a.xp_reward, 0);
    seen_categories.insert(a.category);
    seen_rarities.insert(a.rarity);
    hidden += a.hidden ? 1 : 0;
  }
  EXPECT_EQ(seen_categories, categories);
  EXPECT_EQ(seen_rarities, rarities);
  // At least one achievement must be hidden, so hidden handling has something to act on.
  EXPECT_GT(hidden, 0);
}

TEST(Achievements, RulesReadCountersStreaksAndTheTimeOfTheAction) {
  ProgressFacts facts;
  // Default facts earn nothing, even with no achievements held.
  EXPECT_TRUE(newly_earned(facts, {}).empty());

  facts.counters = {{"actionsLogged", 1}, {"jobsSaved", 1}};
  facts.action_local_hour = 14;
  EXPECT_EQ(ids(newly_earned(facts, {})), (std::vector<std::string>{"first_quest", "bookmarked"}));
  // An id in the held list is never earned again, even when its rule still holds.
  EXPECT_EQ(ids(newly_earned(facts, {"first_quest"})), (std::vector<std::string>{"bookmarked"}));

  // Hour 3, a longest streak of 7 and 850 XP add five more; the two already held are excluded
  // again.
  facts.action_local_hour = 3;
  facts.longest_streak = 7;
  facts.xp = 850;
  const auto earned = ids(newly_earned(facts, {"first_quest", "bookmarked"}));
  EXPECT_EQ(earned, (std::vector<std::string>{"rising_star", "expert_class", "on_fire", "week_long_campaign",
                                              "night_owl"}));
}

}  // namespace
}  // namespace tully::domain
