// The figures of GET /api/ai/usage, from the usage accounting and the stored chat history.
#pragma once

#include <nlohmann/json.hpp>

#include "domain/gamification/clock.hpp"
#include "store/database.hpp"

namespace tully::domain {

inline constexpr int kUsageDaysDefault = 30;
inline constexpr int kUsageDaysMax = 365;

// All time: totalMessages and userMessages (calls made, each once however many providers it tried, cancelled ones
// left out), assistantMessages (calls answered), sessions (chat sessions with a stored turn), averageResponseMs (over
// answered calls), failures (calls that ended without an answer and were not cancelled), inputTokens, outputTokens,
// estimatedRequests, chatMessages (stored user and assistant messages).
// The last `days` local days, today included: breakdown (per provider × model × purpose, attempts as requests, most
// first) and daily (days with attempts, oldest first).
nlohmann::json usage_report(store::Database& db, int days, TimePoint now = Clock::now());

}  // namespace tully::domain
