// Cover letters written by an AI model (purpose `coverLetter`, through the gateway's `complete`), grounded in the
// user's own material: the chosen résumé, the pasted job description, a catalogue job, the profile. The model must
// answer {greeting?, paragraphs: [2–8 texts], closing?}; anything else (not JSON — which includes an answer cut off at
// the token limit —, the wrong shape, over a limit) is refused as an unusable reply and nothing is stored or awarded.
//
// Two forms, as the client sends them:
//   save true   (the list page's dialog)  → the letter is stored with its reward: {message, coverLetter}
//   save false  (the detail page's Regenerate: company, position and template only) → {message, content}, nothing
//               stored; grounded in the stored letter with the same company and position when there is one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/wire.hpp"
#include "domain/ai/gateway.hpp"
#include "store/database.hpp"

namespace tully::domain {

struct LetterRequest {
  std::string company, position, template_id;
  bool save = false;
  std::optional<std::string> resume_id, description, job_id, studio_id;
};

// Reads {company, position, template?, save?, resumeId?, jobInfo?: {description?}, jobId?, studioId?}. Refuses
// (invalid, 422): company or position outside 2–200 characters, an unknown template, a non-empty description under
// 50 or over 20,000 characters, ids that are not short texts.
LetterRequest read_letter_request(const nlohmann::json& body);

// What the letter is written from, each source already cut to its budget.
struct LetterGrounding {
  std::string resume, description, job, profile;
  nlohmann::ordered_json job_info = nlohmann::ordered_json::object();       // stored with the letter
  nlohmann::ordered_json personal_info = nlohmann::ordered_json::object();  // the profile's name and contact
  nlohmann::ordered_json company_research = nlohmann::ordered_json::object();
  std::vector<std::string> notes;  // sources that were asked for and skipped, for the answer's message
};

// Gathers the grounding. An unknown resumeId the user chose refuses (invalid, "resumeId: no résumé with this id");
// an unknown job or studio is skipped with a note. Regenerate (save false) reuses the sources of the stored letter
// for the same company and position, skipping any that no longer exist.
LetterGrounding gather_grounding(store::Database& db, const LetterRequest& request, const nlohmann::json& profile);

// The messages for the model: rules and tone in the system message, the sources quoted as data in the user message.
std::vector<ai::ChatMessage> letter_prompt(const LetterRequest& request, const LetterGrounding& grounding,
                                           std::string_view settings_language);

// The model's answer as content sections (greeting, paragraphs and closing composed into text, then split as the
// client splits text), or what is wrong with it. An answer cut off at the token limit is incomplete JSON and fails
// here as "not JSON".
std::variant<nlohmann::ordered_json, std::string> read_letter_reply(std::string_view text);

// The whole request: read, ground, ask, check, and store when `save` is true. Refuses as above, with the gateway's
// refusals for provider failures (409 ai_not_configured, 502 ai_provider_failed) and 502 with details.kind
// bad_response for an unusable answer. Blocks until the model answered: call it from a worker thread.
nlohmann::ordered_json generate_cover_letter(store::Database& db, AiGateway& ai, const nlohmann::json& body,
                                             const nlohmann::json& profile, const nlohmann::json& settings);

}  // namespace tully::domain
