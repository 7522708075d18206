// AI Enhance: the model (purpose `resume`) rewrites the summary and the experience and project descriptions as short
// bullet lines; every other field, the required ones included, stays as stored. The answer is checked whole before
// anything is written, and a rewrite of a revision that is no longer current is refused.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/wire.hpp"
#include "domain/ai/gateway.hpp"
#include "domain/resumes/store.hpp"

namespace tully::domain {

std::vector<ai::ChatMessage> enhance_messages(const nlohmann::json& content);

// `content` (read_resume_content's shape) with the answer's rewrites; nothing when the answer cannot be used: not a
// JSON object, the wrong shape or number of items, an item that names another title, employer or dates, only
// blank rewrites, or over the limits. A blank rewrite of one field keeps that field's text.
std::optional<nlohmann::json> apply_enhancement(const nlohmann::json& content, const AiAnswer& answer);

// Reads the résumé, asks the model, checks the answer and writes it (snapshot, content, reward, index entry in one
// transaction). Refuses: 404 unknown id, 422 stored content over the limits, 409 ai_not_configured, 502 a provider
// failure or an unusable answer (nothing written), 409 when the résumé was saved meanwhile. Blocks on the AI.
StoredResume enhance_resume(store::Database& db, AiGateway& ai, std::string_view id);

}  // namespace tully::domain
