// The achievement catalogue and its unlock rules. Rules read only the progress counters and facts drawn from the
// action log, so an unlock can be decided inside the transaction that records the action.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tully::domain {

struct ProgressFacts {
  std::int64_t xp = 0;
  int longest_streak = 0;
  std::int64_t challenges_completed = 0;        // ever
  std::int64_t challenges_completed_today = 0;
  std::optional<int> action_local_hour;         // of the action being recorded, when there is one
  std::map<std::string, std::int64_t, std::less<>> counters;  // the `stats` counters, actionsLogged among them

  std::int64_t counter(std::string_view name) const {
    auto it = counters.find(name);
    return it == counters.end() ? 0 : it->second;
  }
};

struct Achievement {
  std::string_view id;
  std::string_view name;
  std::string_view description;
  std::string_view icon;
  std::string_view category;  // progress, social, skill, special, milestone
  std::string_view rarity;    // common, rare, epic, legendary
  std::int64_t xp_reward;
  bool hidden;
  bool (*earned)(const ProgressFacts&);
};

std::span<const Achievement> achievements();
const Achievement* find_achievement(std::string_view id);

// Catalogue order, skipping those already unlocked.
std::vector<const Achievement*> newly_earned(const ProgressFacts& facts, const std::set<std::string, std::less<>>& unlocked);

}  // namespace tully::domain
