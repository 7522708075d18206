// Streaks count consecutive calendar days (local time) with at least one recorded action.
#pragma once

#include <string>

#include "domain/gamification/clock.hpp"

namespace tully::domain {

struct Streak {
  int current = 0;
  int longest = 0;
  std::string last_active_date;  // YYYY-MM-DD, empty before the first action
};

// The streak after activity on `today`: the same day changes nothing, the next day extends it, a gap restarts it
// at 1. A day before the last active one (the clock was set back) changes nothing either.
Streak advance_streak(Streak streak, LocalDate today);

// The streak as it stands on `today`: it survives until the end of the day after the last activity, then reads 0.
int current_streak_on(const Streak& streak, LocalDate today);

}  // namespace tully::domain
