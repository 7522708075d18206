// All progression state as one JSON document, for the workspace export and import.
//
// {"version": 1,
//  "progress": {"xp", "currentStreak", "longestStreak", "lastActiveDate"},
//  "counters": {"jobsSaved": 3, ...},
//  "actions": [{"action", "xp", "timestamp", "localDay"}],           oldest first
//  "achievements": [{"id", "unlockedAt", "localDay", "xpReward"}],
//  "challengeClaims": [{"day", "challengeId", "completedAt", "xpReward"}]}
#pragma once

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "domain/gamification/progress_store.hpp"
#include "domain/json_fields.hpp"

namespace tully::domain {

inline constexpr int kGamificationExportVersion = 1;

nlohmann::json export_gamification_state(store::Database& db);

// Replaces the stored state with the document's. The whole document is checked before anything is written; a bad
// one throws a Refusal (invalid) naming the offending member and leaves the stored state as it was.
void import_gamification_state(store::Database& db, const nlohmann::json& document);

// The check import makes, in the workspace import's terms: the first problem found, under `path`.
FieldErrors validate_gamification_state(const nlohmann::json& document, const std::string& path);

}  // namespace tully::domain
