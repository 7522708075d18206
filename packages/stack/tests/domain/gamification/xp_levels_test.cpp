/*
 * Checks that the XP table drives both lookups. level_for_xp and xp_for_next_level are probed just
 * below and on band edges, negative XP falls into level 1, and from the top band's minimum on
 * there is no next threshold. The table must hold ten bands whose levels count up from the second
 * row and whose minimum XP strictly rises.
 */
#include "domain/gamification/xp_levels.hpp"

#include <gtest/gtest.h>

namespace tully::domain {
namespace {

TEST(XpLevels, LookupFollowsTheTableAtEveryBoundary) {
  struct Case {
    std::int64_t xp;
    int level;
    std::optional<std::int64_t> next;
  };
  const Case cases[] = {
      {-5, 1, 100},  {0, 1, 100},     {99, 1, 100},     {100, 2, 250},          {249, 2, 250},
      {250, 3, 500}, {1299, 5, 1300}, {5199, 9, 5200},  {5200, 10, std::nullopt}, {999999, 10, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xp);
    EXPECT_EQ(level_for_xp(c.xp).level, c.level);
    EXPECT_EQ(xp_for_next_level(c.xp), c.next);
  }
}

TEST(XpLevels, TableHasTenRisingBands) {
  const auto rows = xp_levels();
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows.front().title, "Novice Adventurer");
  EXPECT_EQ(rows.back().title, "Transcendent");
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].level, static_cast<int>(i) + 1);
    EXPECT_LT(rows[i - 1].min_xp, rows[i].min_xp);
  }
}

}  // namespace
}  // namespace tully::domain
