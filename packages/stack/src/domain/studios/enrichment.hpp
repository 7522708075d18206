// The AI brief of a studio: the gateway's `complete` (purpose scrapeEnrichment, a JSON object asked for) with the
// studio's stored text quoted as data, and the reply checked into the record's `enrichment`.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/studios/record.hpp"
#include "store/database.hpp"

namespace tully::domain {

class AiGateway;

inline constexpr std::size_t kEnrichmentListLimit = 4;  // entries kept per list of the brief

// {summary, hiringSignals, interviewFocusAreas, candidatePitchAngles, provider?, model?, updatedAt?} from anything:
// null unless `summary` is non-blank text; lists keep their first 4 texts; provider only when a known one.
nlohmann::json normalized_enrichment(const nlohmann::json& value);

// The model's reply as the brief's fields, or a description of why it cannot be used.
struct BriefReply {
  nlohmann::json fields;  // {summary, hiringSignals, interviewFocusAreas, candidatePitchAngles}
  std::string problem;    // empty when usable
};
BriefReply read_brief_reply(std::string_view text);

// The system and user messages for one studio (exposed for tests of the quoting).
std::string studio_brief_data(const Studio& studio);

// Asks the AI for the studio's brief and stores it; answers the updated studio. Without a usable provider the AI
// layer's refusal (409 ai_not_configured, 502 ai_provider_failed; an unusable reply is its bad_response kind), and
// the studio is unchanged. Blocks: only on a worker thread.
Studio analyze_studio(store::Database& db, AiGateway& ai, std::string_view id);

}  // namespace tully::domain
