// The progression tables (schema version 3; never edited once released: later changes are new migrations).
#pragma once

#include <string_view>

namespace tully::domain {

// The CHECK limits the progress table to one row with id 1. Claims are keyed by day and challenge,
// so inserting the same pair twice fails. AUTOINCREMENT keeps seq rising after the oldest log rows
// are deleted, which the log trimming and every ORDER BY seq rely on.
inline constexpr std::string_view kProgressSchema = R"sql(
CREATE TABLE gamification_progress (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  xp INTEGER NOT NULL,
  current_streak INTEGER NOT NULL,
  longest_streak INTEGER NOT NULL,
  last_active_date TEXT NOT NULL
);
CREATE TABLE gamification_counters (
  name TEXT PRIMARY KEY,
  value INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE gamification_actions (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  action TEXT NOT NULL,
  xp INTEGER NOT NULL,
  occurred_at TEXT NOT NULL,
  local_day TEXT NOT NULL
);
CREATE INDEX gamification_actions_by_day ON gamification_actions (local_day);
CREATE TABLE gamification_achievements (
  id TEXT PRIMARY KEY,
  unlocked_at TEXT NOT NULL,
  local_day TEXT NOT NULL,
  xp_reward INTEGER NOT NULL
);
CREATE TABLE gamification_challenge_claims (
  local_day TEXT NOT NULL,
  challenge_id TEXT NOT NULL,
  completed_at TEXT NOT NULL,
  xp_reward INTEGER NOT NULL,
  PRIMARY KEY (local_day, challenge_id)
) WITHOUT ROWID;
)sql";

}  // namespace tully::domain
