// Local job matching, no AI needed: a deterministic 0–100 score per job from the candidate's skills, text, level and
// place. Candidates come from the job text index (FTS5), never from a scan of every row.
//
//   score = 0.40 skills + 0.30 text + 0.15 experience + 0.15 location
//   skills      the share of the job's skills (technologies and requirement keywords, synonyms folded) the candidate
//               has; 50 when the job names none
//   text        BM25 of the candidate's terms against the job text, relative to the best candidate (best = 100)
//   experience  100 at the same level, 60 one level apart, 25 two apart, 0 further; 70 when either is unknown
//   location    remote job: 100 (60 for an on-site preference); hybrid or on-site job: 100 in the candidate's
//               location or a preferred one, else 60 when willing to relocate, else 20 (hybrid 40)
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/jobs/classify.hpp"
#include "store/database.hpp"

namespace tully::domain {

// kMatchCandidates: the open jobs scored, best bm25 first.
inline constexpr std::size_t kStoredMatches = 500, kRecommendations = 20, kMatchCandidates = 5000;

struct Candidate {
  std::string text;                 // what the terms come from (résumé text, or the profile's words)
  std::vector<std::string> skills;  // canonical taxonomy labels
  std::optional<std::string> level;  // entry … director
  std::string remote_preference;    // onsite, hybrid, remote, flexible or empty
  std::vector<std::string> locations;
  bool willing_to_relocate = false;
};

Candidate candidate_from_profile(const nlohmann::json& profile, const Classifier& classifier);

struct JobMatch {
  std::string job_id, content_hash;
  int score = 0, skills = 0, text = 0, experience = 0, location = 0;
  std::vector<std::string> matched_skills, missing_skills;  // at most 5 each
};

// The best `keep` matches, best first (then newest), among the `candidates` jobs whose text ranks best against the
// candidate's terms. A word found in at least half of the indexed jobs carries no weight in that ranking, so the
// candidates are first looked for by the other terms alone; the common words join only when those find too few.
std::vector<JobMatch> match_jobs(store::Database& db, const Candidate& candidate, const Classifier& classifier,
                                 std::size_t keep = kStoredMatches, std::size_t candidates = kMatchCandidates);

// Replaces the stored run of this kind ("resume" or "profile") with these matches, in one transaction.
void store_match_run(store::Database& db, const std::string& run_id, const std::string& kind,
                     const std::string& resume_id, const std::string& input_hash, const std::vector<JobMatch>& matches);

// GET /api/jobs/recommendations: the latest résumé match's best open jobs not applied to (with their match fields);
// before any résumé match, the profile's ranking, stored and recomputed only when the profile or the catalogue
// changed (without match fields). Empty for a profile without skills and roles.
nlohmann::json recommended_jobs(store::Database& db, const nlohmann::json& profile);

}  // namespace tully::domain
