// SQLite access for progression state: the progress row, counters, the action log, unlocked achievements and
// claimed challenges (the tables of progress_schema.hpp). These functions run no transaction of their own: the engine
// calls them inside one.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "domain/gamification/action_log.hpp"
#include "domain/gamification/streak.hpp"
#include "store/database.hpp"

namespace tully::domain {

struct StoredProgress {
  std::int64_t xp = 0;
  Streak streak;
};

struct UnlockedAchievement {
  std::string id;
  std::string unlocked_at;  // ISO UTC
  std::string local_day;
  std::int64_t xp_reward = 0;
};

struct ChallengeClaim {
  std::string local_day;
  std::string challenge_id;
  std::string completed_at;  // ISO UTC
  std::int64_t xp_reward = 0;
};

using Counters = std::map<std::string, std::int64_t, std::less<>>;

StoredProgress load_progress(store::Database& db);
void save_progress(store::Database& db, const StoredProgress& progress);

Counters load_counters(store::Database& db);
void add_to_counter(store::Database& db, std::string_view name, std::int64_t delta);

// Appends and drops the oldest rows beyond kStoredLogLimit.
void append_log_entry(store::Database& db, const LogEntry& entry);
// The log from `first_day` through `last_day` (local days, inclusive) per day and action.
std::vector<ActionTally> tally_actions(store::Database& db, std::string_view first_day, std::string_view last_day);
// The distinct local days with activity in that range, in order.
std::vector<std::string> active_days(store::Database& db, std::string_view first_day, std::string_view last_day);
// The newest `limit` entries, oldest first.
std::vector<LogEntry> newest_log_entries(store::Database& db, int limit);

std::vector<UnlockedAchievement> load_unlocked_achievements(store::Database& db);
void insert_unlocked_achievement(store::Database& db, const UnlockedAchievement& unlocked);

std::vector<ChallengeClaim> claims_since(store::Database& db, std::string_view first_day);
void insert_claim(store::Database& db, const ChallengeClaim& claim);

// Everything, for export, and a clean slate for import.
std::vector<LogEntry> all_log_entries(store::Database& db);
void clear_gamification_tables(store::Database& db);

}  // namespace tully::domain
