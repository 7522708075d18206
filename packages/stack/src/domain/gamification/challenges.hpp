// Daily challenges: a fixed pool, a set of three picked from the local date alone (so every read of a day agrees
// without storing the set), and progress counted from that day's log entries.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "domain/gamification/action_log.hpp"
#include "domain/gamification/clock.hpp"

namespace tully::domain {

enum class ChallengeMetric {
  any_action,           // log entries of the day
  xp_earned,            // XP those entries earned
  matching_actions,     // entries whose action is one of `actions`
  distinct_categories,  // areas of activity touched
};

struct Challenge {
  std::string_view id;
  std::string_view name;
  std::string_view description;
  std::string_view icon;
  std::string_view category;  // profile, job_search, skill_building, social, engagement
  std::int64_t xp_reward;
  std::int64_t goal;
  ChallengeMetric metric;
  std::array<std::string_view, 3> actions;  // for matching_actions; unused slots empty
  bool warm_up;  // reachable with any single action: the first challenge of every day is one of these
};

std::span<const Challenge> challenge_pool();
const Challenge* find_challenge(std::string_view id);

inline constexpr int kChallengesPerDay = 3;

// One warm-up, then two others from different categories; the same date always gives the same set.
std::array<const Challenge*, kChallengesPerDay> challenges_for_day(LocalDate day);

// Progress toward the goal from the day's tallied actions; claims of challenges never count toward others.
std::int64_t challenge_progress(const Challenge& challenge, std::span<const ActionTally> day_tallies);

}  // namespace tully::domain
