// The guided builder: questions for a target role (written by the model, else the built-in bank), stored as a set
// with its target, and a résumé made from the answers. Bank answers are assembled without a model; answers to the
// model's questions go to the model, which answers in the résumé's shape. A date the answers do not give becomes the
// "Add date" placeholder, so no role or degree is ever dropped.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/ai/gateway.hpp"
#include "domain/resumes/store.hpp"

namespace tully::domain {

inline constexpr std::size_t kMaxBuilderAnswers = 30, kMaxAnswerLength = 5000, kMaxTargetLength = 100;
inline constexpr std::size_t kKeptQuestionSets = 50;  // older sets are removed when a new one is stored

// body: {targetRole, studioName?, experienceLevel?}. Answers {questions: [{id, question, category}], source: "ai" |
// "bank", notice?}, ids "<set id>-<n>". Refuses (422) a blank targetRole and an unknown level. Blocks on the AI.
nlohmann::json generate_questions(store::Database& db, AiGateway& ai, const nlohmann::json& body,
                                  std::string_view language);

// body: {questionsAndAnswers: [{id, question, answer, category}]}. Creates the résumé (one transaction with its
// reward and index entry) and returns it. Refuses (422, naming the item) an empty list, more than 30 items and a
// blank answer; 409 ai_not_configured / 502 for answers to AI questions without a usable provider or with an
// unusable answer, storing nothing. Blocks on the AI.
StoredResume synthesize_resume(store::Database& db, AiGateway& ai, const nlohmann::json& body,
                               const nlohmann::json& profile, std::string_view language);

// "03/2021", "2021-3", "March 2021", "mars 2021", "2021年3月" → "2021-03"; "2021" → "2021"; anything else: nothing.
std::optional<std::string> normalized_date(std::string_view text);

}  // namespace tully::domain
