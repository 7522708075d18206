/*
 * Checks how advance_streak folds active days into the current and longest streaks and the last
 * active date. Also checks how current_streak_on reads a stored streak as of a later day.
 */
#include "domain/gamification/streak.hpp"

#include <gtest/gtest.h>

namespace tully::domain {
namespace {

LocalDate day(const char* text) { return *parse_date(text); }

// Starts from a default Streak and applies each day in turn, as successive actions would.
Streak active_on(std::initializer_list<const char*> days) {
  Streak s;
  for (auto d : days) s = advance_streak(s, day(d));
  return s;
}

TEST(Streak, CountsConsecutiveDaysAndRestartsAfterAGap) {
  struct Case {
    const char* name;
    std::initializer_list<const char*> days;
    int current, longest;
    const char* last;
  };
  const Case cases[] = {
      {"first day", {"2026-03-01"}, 1, 1, "2026-03-01"},
      {"same day twice", {"2026-03-01", "2026-03-01"}, 1, 1, "2026-03-01"},
      {"three days running", {"2026-03-01", "2026-03-02", "2026-03-03"}, 3, 3, "2026-03-03"},
      {"across a month end", {"2026-02-27", "2026-02-28", "2026-03-01"}, 3, 3, "2026-03-01"},
      {"across a year end", {"2026-12-31", "2027-01-01"}, 2, 2, "2027-01-01"},
      {"missed a day", {"2026-03-01", "2026-03-02", "2026-03-04"}, 1, 2, "2026-03-04"},
      {"longest kept after a restart", {"2026-03-01", "2026-03-02", "2026-03-03", "2026-03-10", "2026-03-11"}, 2, 3,
       "2026-03-11"},
      {"clock set back", {"2026-03-05", "2026-03-04"}, 1, 1, "2026-03-05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Streak s = active_on(c.days);
    EXPECT_EQ(s.current, c.current);
    EXPECT_EQ(s.longest, c.longest);
    EXPECT_EQ(s.last_active_date, c.last);
  }
}

TEST(Streak, ReadsZeroOnceAWholeDayWasMissed) {
  const Streak s = active_on({"2026-03-01", "2026-03-02"});
  EXPECT_EQ(current_streak_on(s, day("2026-03-02")), 2);
  // Yesterday's activity keeps the streak alive through today; a full missed day resets the
  // reading to 0.
  EXPECT_EQ(current_streak_on(s, day("2026-03-03")), 2);  // still alive until today ends
  EXPECT_EQ(current_streak_on(s, day("2026-03-04")), 0);
  // A never-active streak reads 0.
  EXPECT_EQ(current_streak_on(Streak{}, day("2026-03-04")), 0);
}

}  // namespace
}  // namespace tully::domain
