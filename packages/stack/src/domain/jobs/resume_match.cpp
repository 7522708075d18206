/*
 * Matches a stored résumé against the job catalogue, scoring locally first and then optionally
 * refining the best jobs with an AI provider. match_resume builds a candidate from the résumé text
 * and the profile, scores it with match_jobs, and commits the run before calling the AI. It then
 * overwrites score and explanation only for validly answered jobs and marks the run as "ai".
 * rescore_latest_resume_match recomputes the stored résumé run after catalogue changes. It keeps
 * an AI score and explanation only where the job's content hash is unchanged. answer_matches reads
 * the stored run back for the response.
 */
#include "domain/jobs/resume_match.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <variant>

#include "domain/jobs/catalogue.hpp"
#include "domain/jobs/match.hpp"
#include "domain/jobs/resume_text.hpp"
#include "http/json_reader.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"

namespace tully::domain {
namespace {

using nlohmann::json;

struct Refinement {
  int score;
  std::string explanation;
};

// When limit lands inside a UTF-8 sequence, the cut steps back to that character's lead byte and
// drops it. For example, "é" (2 bytes) with limit 1 gives "".
std::string cap(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // never half a character
  return text.substr(0, cut);
}

// Jobs that can no longer be read are left out of the prompt, and each description is capped at
// 600 bytes.
std::vector<ai::ChatMessage> prompt(const std::string& resume, const std::vector<JobMatch>& best,
                                    store::Database& db, const std::string& language) {
  json jobs = json::array();
  for (const auto& m : best) {
    const auto job = read_job(db, m.job_id);
    if (!job) continue;
    jobs.push_back({{"jobId", m.job_id},
                    {"title", (*job)["title"]},
                    {"company", (*job)["company"]},
                    {"location", (*job)["location"]},
                    {"experienceLevel", job->value("experienceLevel", "")},
                    {"technologies", (*job)["technologies"]},
                    {"summary", cap(job->value("description", ""), 600)}});
  }
  // The language code is inserted into the prompt as given.
  const std::string system =
      "You rank game-industry job postings for one candidate. Answer with JSON only: {\"matches\": [{\"jobId\": "
      "string, \"score\": number from 0 to 100, \"explanation\": string}]}, one entry per job you were given, using "
      "their jobId exactly. Write each explanation (one or two sentences on why the job fits or not) in the language "
      "with the code " + language + ".";
  return {{ai::Role::system, system},
          {ai::Role::user, "Résumé:\n" + cap(resume, kResumeTextForAi) + "\n\nJobs:\n" + jobs.dump()}};
}

// The valid entries of the AI's answer: known ids, numeric scores within 0–100; everything else is dropped.
std::map<std::string, Refinement> read_refinements(const std::string& text, const std::set<std::string>& known) {
  std::map<std::string, Refinement> out;
  auto parsed = http::read_json(text);
  if (!std::holds_alternative<json>(parsed)) return out;
  const json& answer = std::get<json>(parsed);
  if (!answer.is_object() || !answer.contains("matches") || !answer["matches"].is_array()) return out;
  for (const auto& entry : answer["matches"]) {
    if (!entry.is_object()) continue;
    // A missing field yields a null json, so it fails the type checks below and the entry is
    // skipped.
    const json id = entry.value("jobId", json()), score = entry.value("score", json());
    if (!id.is_string() || !known.contains(id.get<std::string>()) || !score.is_number()) continue;
    const double value = score.get<double>();
    // For example, 87.5 is kept and rounded to 88, while 100.4, NaN or -1 drop the entry. A
    // repeated jobId keeps the last valid entry.
    if (!std::isfinite(value) || value < 0 || value > 100) continue;
    std::string explanation = entry.contains("explanation") && entry["explanation"].is_string()
                                  ? cap(trim(entry["explanation"].get<std::string>()), 1000)
                                  : "";
    out[id.get<std::string>()] = {static_cast<int>(std::lround(value)), std::move(explanation)};
  }
  return out;
}

json answer_matches(store::Database& db, const std::string& run_id) {
  json list = json::array();
  db.read([&] {
    auto rows = db.prepare(
        "SELECT job_id, score, breakdown, matched_skills, missing_skills, explanation FROM job_matches "
        "WHERE run_id = ?1 ORDER BY score DESC LIMIT ?2");
    // The answer is limited to kAnsweredMatches rows, highest score first, so AI-refined scores
    // reorder the list.
    rows.bind(1, run_id).bind(2, static_cast<std::int64_t>(kAnsweredMatches));
    while (rows.step()) {
      json m = {{"jobId", rows.text(0)},
                {"score", rows.real(1)},
                {"breakdown", json::parse(rows.text(2))},
                {"matchedSkills", json::parse(rows.text(3))},
                {"missingSkills", json::parse(rows.text(4))}};
      // explanation is present only where the AI gave one for an unchanged job.
      if (!rows.is_null(5)) m["explanation"] = rows.text(5);
      list.push_back(std::move(m));
    }
  });
  return list;
}

Candidate resume_candidate(store::Database& db, const std::string& text, const json& profile,
                           std::shared_ptr<const Classifier>& classifier) {
  // classifier is an out parameter so the caller scores with the same taxonomy used to extract the
  // skills.
  classifier = classifier_for(db.read([&] { return catalogue_settings(db).taxonomy; }));
  Candidate candidate = candidate_from_profile(profile, *classifier);
  // The résumé text comes before the profile's words. The skills are then recomputed from the
  // combined text, replacing those derived from the profile.
  candidate.text = text + "\n" + candidate.text;
  candidate.skills = classifier->skills_in(candidate.text);
  return candidate;
}

}  // namespace

void rescore_latest_resume_match(store::Database& db, const json& profile) {
  struct Kept {
    std::string hash;
    double score;
    std::optional<std::string> explanation;
  };
  std::string run_id, resume_id;
  std::map<std::string, Kept> refined;  // job id → what the AI said
  db.read([&] {
    // Takes one résumé run. A run without resume_id leaves run_id empty, so nothing is rescored.
    auto run = db.prepare("SELECT id, resume_id FROM match_runs WHERE kind = 'resume' LIMIT 1");
    if (!run.step() || run.is_null(1)) return;
    run_id = run.text(0);
    resume_id = run.text(1);
    // Only AI-refined rows are remembered; the other rows are rebuilt from the new local scores.
    auto rows = db.prepare("SELECT job_id, content_hash, score, explanation FROM job_matches WHERE run_id = ?1 AND explanation IS NOT NULL");
    rows.bind(1, run_id);
    while (rows.step())
      refined[rows.text(0)] = {rows.text(1), rows.real(2), std::optional<std::string>(rows.text(3))};
  });
  if (run_id.empty()) return;
  const auto text = read_resume_text(db, resume_id);
  // If the résumé is gone or blank, the stored run is left untouched.
  if (!text || is_blank(*text)) return;
  std::shared_ptr<const Classifier> classifier;
  const Candidate candidate = resume_candidate(db, *text, profile, classifier);
  const std::vector<JobMatch> matches = match_jobs(db, candidate, *classifier);
  // Delete and reinsert happen in one transaction under the same run_id, so readers see either the
  // old rows or the new ones.
  db.transaction([&] {
    db.prepare("DELETE FROM job_matches WHERE run_id = ?1").bind(1, run_id).run();
    for (const auto& m : matches) {
      const auto kept = refined.find(m.job_id);
      // The AI result is reused only when the job's content hash still matches. A changed job
      // falls back to its local score and a NULL explanation.
      const bool same = kept != refined.end() && kept->second.hash == m.content_hash;
      auto insert = db.prepare(
          "INSERT INTO job_matches(run_id, job_id, score, breakdown, matched_skills, missing_skills, explanation, "
          "content_hash) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
      insert.bind(1, run_id)
          .bind(2, m.job_id)
          .bind(3, same ? kept->second.score : static_cast<double>(m.score))
          .bind(4, json({{"skills", m.skills}, {"experience", m.experience}, {"location", m.location}}).dump())
          .bind(5, json(m.matched_skills).dump())
          .bind(6, json(m.missing_skills).dump())
          .bind(8, m.content_hash);
      // The explanation is never null here, because only rows with an explanation were loaded.
      if (same) insert.bind(7, *kept->second.explanation);
      else insert.bind_null(7);
      insert.run();
    }
  });
}

json match_resume(store::Database& db, AiGateway& ai, std::string_view resume_id, const json& profile,
                  const std::string& language) {
  const auto text = read_resume_text(db, resume_id);
  if (!text)
    throw Refusal(RefusalKind::not_found, refusal_codes::not_found, "No résumé with id " + std::string(resume_id) + ".");
  if (is_blank(*text))
    throw Refusal(RefusalKind::invalid, refusal_codes::invalid_field, "This résumé has no text to match yet.",
                  {{"field", "resumeId"}});

  std::shared_ptr<const Classifier> classifier;
  const Candidate candidate = resume_candidate(db, *text, profile, classifier);
  std::vector<JobMatch> matches = match_jobs(db, candidate, *classifier);

  // The local result commits before the AI is asked.
  const std::string run_id = new_uuid();
  // input_hash is the hash of the combined résumé and profile text, not of the résumé alone.
  store_match_run(db, run_id, "resume", std::string(resume_id), sha256_hex(candidate.text), matches);
  json answer = {{"resumeId", resume_id}, {"method", "local"}};

  // matches is best first, so this takes the top kRefinedMatches, or all of them when there are
  // fewer.
  std::vector<JobMatch> best(matches.begin(), matches.begin() + std::min(matches.size(), kRefinedMatches));
  if (best.empty()) {
    answer["notice"] = "No job in the catalogue matches this résumé yet.";
  } else {
    // Only these ids are accepted from the AI's answer.
    std::set<std::string> known;
    for (const auto& m : best) known.insert(m.job_id);
    const AiOutcome outcome =
        ai.complete("jobMatch", prompt(*text, best, db, language),
                    {.max_output_tokens = 2000, .json_object = true, .label = "job-match"})
            ->wait();
    if (!outcome.ok()) {
      answer["notice"] = outcome.failure->kind == ai::FailureKind::not_configured
                             ? "No AI provider is configured for job matching, so the scores are local."
                             : "The AI provider could not refine the match, so the scores are local.";
    } else {
      const auto refinements = read_refinements(outcome.answer->text, known);
      // No valid entry leaves the stored run local, with its method unchanged.
      if (refinements.empty()) {
        answer["notice"] = "The AI's answer could not be used, so the scores are local.";
      } else {
        // Jobs the AI did not score keep their local scores, so the stored list mixes both kinds.
        db.transaction([&] {
          for (const auto& [job_id, r] : refinements) {
            auto update = db.prepare("UPDATE job_matches SET score = ?3, explanation = ?4 WHERE run_id = ?1 AND job_id = ?2");
            update.bind(1, run_id).bind(2, job_id).bind(3, static_cast<double>(r.score));
            // An empty explanation is stored as NULL. rescore_latest_resume_match then treats that
            // job as unrefined and drops its AI score.
            if (r.explanation.empty()) update.bind_null(4);
            else update.bind(4, r.explanation);
            update.run();
          }
          db.prepare("UPDATE match_runs SET method = 'ai', provider = ?2, model = ?3 WHERE id = ?1")
              .bind(1, run_id)
              .bind(2, std::string(ai::provider_id(outcome.answer->provider)))
              .bind(3, outcome.answer->model)
              .run();
        });
        answer["method"] = "ai";
        answer["provider"] = ai::provider_id(outcome.answer->provider);
        answer["model"] = outcome.answer->model;
      }
    }
  }
  // matched_at is read back from the stored run.
  db.read([&] {
    auto run = db.prepare("SELECT matched_at FROM match_runs WHERE id = ?1");
    run.bind(1, run_id);
    if (run.step()) answer["matchedAt"] = run.text(0);
  });
  answer["matches"] = answer_matches(db, run_id);
  return answer;
}

}  // namespace tully::domain
