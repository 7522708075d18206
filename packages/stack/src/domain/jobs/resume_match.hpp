// POST /api/ai/match-jobs: a résumé against the catalogue. The local score (match.hpp) is stored first, in its own
// transaction; then, when a provider is usable for purpose jobMatch, the best 10 are refined by the AI (a score and
// an explanation each, validated) in a second transaction. The match never fails because of the AI: `notice` says
// when the scores stayed local.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/ai/gateway.hpp"
#include "store/database.hpp"

namespace tully::domain {

inline constexpr std::size_t kRefinedMatches = 10, kAnsweredMatches = 20, kResumeTextForAi = 8000;

// {resumeId, matchedAt, method, provider?, model?, notice?, matches: [{jobId, score, breakdown, matchedSkills,
// missingSkills, explanation?}]} (the best 20). Refuses an unknown résumé (404) and one without text (422).
// Blocks while the AI answers: call it from a worker thread.
nlohmann::json match_resume(store::Database& db, AiGateway& ai, std::string_view resume_id,
                            const nlohmann::json& profile, const std::string& language);

// After a refresh that added or changed jobs: recomputes the latest résumé run's local scores over the new catalogue.
// Jobs whose content did not change keep their AI score and explanation. Nothing happens without a résumé run or
// when its résumé is gone.
void rescore_latest_resume_match(store::Database& db, const nlohmann::json& profile);

}  // namespace tully::domain
