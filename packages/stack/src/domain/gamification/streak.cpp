/*
 * Applies a day's activity to a stored streak and reads the streak's value on a given day, in both
 * cases by parsing the last active date and measuring the gap in days to today.
 */
#include "domain/gamification/streak.hpp"

#include <algorithm>

namespace tully::domain {

Streak advance_streak(Streak streak, LocalDate today) {
  const auto last = parse_date(streak.last_active_date);
  // An empty or unparsable last date gives -1, so the code below restarts the streak at 1.
  const int gap = last ? days_between(*last, today) : -1;
  if (last && gap <= 0) return streak;
  streak.current = (last && gap == 1) ? streak.current + 1 : 1;
  streak.longest = std::max(streak.longest, streak.current);
  streak.last_active_date = format_date(today);
  return streak;
}

int current_streak_on(const Streak& streak, LocalDate today) {
  const auto last = parse_date(streak.last_active_date);
  if (!last) return 0;
  const int gap = days_between(*last, today);
  return (gap == 0 || gap == 1) ? streak.current : 0;
}

}  // namespace tully::domain
