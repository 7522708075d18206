// Workspace statistics: the dashboard's ten sub-records, the last seven days of activity and career progress.
#pragma once

#include <nlohmann/json.hpp>

#include "domain/gamification/clock.hpp"
#include "domain/gamification/progress_store.hpp"

namespace tully::domain {

// `profile` is the stored user profile record (its completeness is computed here).
// Sub-records of features that keep no data yet read as zeros; each feature fills its own in when it lands.
nlohmann::json dashboard_stats(store::Database& db, const nlohmann::json& profile, TimePoint now = Clock::now());

// {days: [{date, actions, xpEarned}] oldest first, ending today; topCategory ("unknown" without activity); totalXP}
nlohmann::json weekly_activity(store::Database& db, TimePoint now = Clock::now());

// {skillCoverage (0–100), applicationSuccessRate (0–100), interviewTrend (scores, oldest first)}
nlohmann::json career_progress(store::Database& db);

}  // namespace tully::domain
