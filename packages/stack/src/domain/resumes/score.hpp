// The deterministic résumé score: the same résumé and job always give the same answer, with no AI provider. One
// table of rules (score.cpp, documented in the README); partial credit is linear. The score is the points earned
// divided by the maxima of the rules that were measured, times 100, rounded; the band is "pass" from 80, "warning"
// from 60, "developing" below.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tully::domain {

struct ScoreRule {
  std::string id, label;
  double points = 0;
  double max = 0;
  bool measured = true;
  std::string detail;
};

struct ResumeScore {
  int score = 0;
  std::string band;
  std::vector<ScoreRule> rules;
  std::vector<std::string> suggestions;  // one per rule short of full marks, in English
  std::vector<std::string> keywords_found, keywords_missing;  // with a job: its keywords, as given
};

struct ScoreInput {
  const nlohmann::json& content;  // read_resume_content's shape
  std::string_view language;      // the settings language: decides the action-verb list
  int pages = 1;                  // laid out in the chosen template
  // The job's keywords (requirements, technologies, taxonomy keywords found in its description); nothing: no job.
  // A keyword is found when its words occur in a row among the résumé's texts (case-insensitive, whole words, so
  // "Go" is not found in "good" and a member name such as "title" is never matched).
  std::optional<std::vector<std::string>> job_keywords;
};

ResumeScore score_resume(const ScoreInput& input);

std::string score_band(int score);
nlohmann::json score_rules_json(const ResumeScore& score);  // [{id, label, points, max, measured, detail}]

}  // namespace tully::domain
