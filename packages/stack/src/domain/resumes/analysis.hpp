// The résumé score with written suggestions, and the analysis the chat can read later. The deterministic score
// (score.hpp) always answers; the AI (purpose `resume`, or `jobMatch` against a job) only adds suggestions,
// strengths and improvements, and its failure never fails the score. Each result is stored per résumé revision in
// resume_analyses, so reading the analysis right after a score costs no second AI request.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/ai/gateway.hpp"
#include "domain/resumes/store.hpp"

namespace tully::domain {

struct JobKeywords {
  std::string job_id, title, company;
  std::vector<std::string> keywords;  // its technologies, requirements and the taxonomy keywords of its text
};

// The keywords of a catalogue job. Refuses (invalid, "jobId: no such job") an unknown id.
JobKeywords job_keywords(store::Database& db, std::string_view job_id);

struct AnalysisRequest {
  std::string language;                // the settings language
  std::optional<JobKeywords> job;      // nothing: no job
  std::function<int()> count_pages;    // lays the résumé out in its template (on the render pool)
};

// Scores the résumé (content checked: 422 over the limits), asks the AI for suggestions when a provider is usable,
// stores the result for the résumé's revision and returns it: {resumeId, revision, jobId?, score, band, breakdown,
// keywords?, suggestions: [{section, text, source}], strengths, improvements, aiStatus, aiMessage?, provider?,
// model?, scoredAt}. Blocks on the AI: call it from a worker thread.
nlohmann::json analyze_resume(store::Database& db, AiGateway& ai, const StoredResume& resume,
                              const AnalysisRequest& request);

// The stored analysis when it describes the résumé's current revision.
std::optional<nlohmann::json> stored_analysis(store::Database& db, const StoredResume& resume);

// The two answers shaped from one analysis: the score (POST …/ai-score) and the analysis (POST /api/ai/analyze-resume).
nlohmann::json score_view(const nlohmann::json& analysis);
nlohmann::json analysis_view(const nlohmann::json& analysis);

}  // namespace tully::domain
