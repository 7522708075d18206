#include "domain/jobs/match.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "domain/jobs/catalogue.hpp"
#include "domain/search/search_index.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace tully::domain {
namespace {

using nlohmann::json;

constexpr std::size_t kCandidateRows = 5000, kTerms = 40;

int level_index(const std::string& level) {
  static const std::vector<std::string> levels = {"entry", "junior", "mid", "senior", "principal", "director"};
  if (level == "lead") return 3;  // the profile's "lead" sits with senior postings
  const auto it = std::find(levels.begin(), levels.end(), level);
  return it == levels.end() ? -1 : static_cast<int>(it - levels.begin());
}

std::optional<std::string> level_from_years(double years) {
  if (years < 1) return "entry";
  if (years < 3) return "junior";
  if (years < 6) return "mid";
  if (years < 10) return "senior";
  return "principal";
}

std::vector<std::string> texts(const json& record, const char* key) {
  std::vector<std::string> out;
  if (record.contains(key) && record[key].is_array())
    for (const auto& v : record[key])
      if (v.is_string() && !is_blank(v.get<std::string>())) out.push_back(trim(v.get<std::string>()));
  return out;
}

// The candidate's search terms: its skills, then its most frequent longer words. OR-ed, each quoted.
std::string fts_terms(const Candidate& candidate) {
  std::vector<std::string> terms;
  for (const auto& skill : candidate.skills) terms.push_back(skill);
  std::map<std::string, int> counts;
  static const std::set<std::string> common = {"with", "that", "have", "from", "this", "were", "will", "your",
                                               "about", "their", "which", "years", "work", "team", "using"};
  for (const auto& word : word_tokens(candidate.text))
    if (word.size() >= 4 && !common.contains(word)) ++counts[word];
  std::vector<std::pair<int, std::string>> ranked;
  for (const auto& [word, count] : counts) ranked.emplace_back(-count, word);
  std::sort(ranked.begin(), ranked.end());
  for (const auto& [count, word] : ranked) {
    if (terms.size() >= kTerms) break;
    terms.push_back(word);
  }
  std::string query;
  for (const auto& term : terms) {
    const std::string quoted = fts_query(term, false);
    if (quoted.empty()) continue;
    if (!query.empty()) query += " OR ";
    query += "(" + quoted + ")";
  }
  return query;
}

int experience_fit(const std::optional<std::string>& candidate, const json& job) {
  if (!candidate || !job.contains("experienceLevel")) return 70;
  const int a = level_index(*candidate), b = level_index(job["experienceLevel"].get<std::string>());
  if (a < 0 || b < 0) return 70;
  switch (std::abs(a - b)) {
    case 0: return 100;
    case 1: return 60;
    case 2: return 25;
    default: return 0;
  }
}

int location_fit(const Candidate& c, const json& job) {
  if (job.value("remote", false)) return c.remote_preference == "onsite" ? 60 : 100;
  const std::string where = to_lower_ascii(job.value("location", ""));
  for (const auto& place : c.locations)
    if (!place.empty() && where.find(to_lower_ascii(place)) != std::string::npos) return 100;
  if (c.willing_to_relocate) return 60;
  return job.value("hybrid", false) ? 40 : 20;
}

std::string profile_hash(const json& profile, store::Database& db, const std::string& taxonomy_version) {
  // The catalogue's state: every open job and its content.
  std::string state = profile.dump() + taxonomy_version;
  auto rows = db.prepare("SELECT id, content_hash FROM jobs WHERE closed_at IS NULL ORDER BY seq");
  while (rows.step()) state += rows.text(0) + rows.text(1);
  return sha256_hex(state);
}

json best_open_jobs(store::Database& db, const std::string& run_id, bool with_match_fields) {
  json out = json::array();
  auto rows = db.prepare(
      "SELECT j.record, j.id FROM job_matches m JOIN jobs j ON j.id = m.job_id "
      "WHERE m.run_id = ?1 AND j.closed_at IS NULL "
      "AND NOT EXISTS (SELECT 1 FROM job_applications a WHERE a.job_id = j.id) "
      "ORDER BY m.score DESC, j.posted_at DESC LIMIT ?2");
  rows.bind(1, run_id).bind(2, static_cast<std::int64_t>(kRecommendations));
  while (rows.step()) {
    if (with_match_fields) out.push_back(read_job(db, rows.text(1)).value());
    else {
      json record = json::parse(rows.text(0));
      attach_enrichment(db, record);
      out.push_back(std::move(record));
    }
  }
  return out;
}

}  // namespace

void store_match_run(store::Database& db, const std::string& run_id, const std::string& kind,
                     const std::string& resume_id, const std::string& input_hash, const std::vector<JobMatch>& matches) {
  db.transaction([&] {
    db.prepare("DELETE FROM match_runs WHERE kind = ?1").bind(1, kind).run();  // the latest run of a kind is kept
    auto run = db.prepare(
        "INSERT INTO match_runs(id, kind, resume_id, matched_at, method, input_hash) VALUES (?1, ?2, ?3, ?4, 'local', ?5)");
    run.bind(1, run_id).bind(2, kind).bind(4, iso_now()).bind(5, input_hash);
    if (resume_id.empty()) run.bind_null(3);
    else run.bind(3, resume_id);
    run.run();
    for (const auto& m : matches)
      db.prepare(
            "INSERT INTO job_matches(run_id, job_id, score, breakdown, matched_skills, missing_skills, content_hash) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
          .bind(1, run_id)
          .bind(2, m.job_id)
          .bind(3, static_cast<double>(m.score))
          .bind(4, json({{"skills", m.skills}, {"experience", m.experience}, {"location", m.location}}).dump())
          .bind(5, json(m.matched_skills).dump())
          .bind(6, json(m.missing_skills).dump())
          .bind(7, m.content_hash)
          .run();
  });
}

Candidate candidate_from_profile(const json& profile, const Classifier& classifier) {
  Candidate c;
  const json gaming = profile.value("gamingExperience", json::object());
  const json goals = profile.value("careerGoals", json::object());
  std::vector<std::string> words = texts(profile, "technicalSkills");
  for (const char* key : {"gameEngines", "specializations"})
    for (auto& w : texts(gaming, key)) words.push_back(std::move(w));
  for (auto& role : texts(goals, "desiredRoles")) words.push_back(std::move(role));
  for (const auto& w : words) c.text += w + "\n";
  c.skills = classifier.skills_in(c.text);
  if (gaming.contains("experienceLevel") && gaming["experienceLevel"].is_string())
    c.level = gaming["experienceLevel"].get<std::string>();
  else if (profile.contains("yearsExperience") && profile["yearsExperience"].is_number())
    c.level = level_from_years(profile["yearsExperience"].get<double>());
  c.remote_preference = goals.value("remotePreference", "");
  if (profile.contains("location") && profile["location"].is_string()) c.locations.push_back(profile["location"]);
  for (auto& place : texts(goals, "preferredLocations")) c.locations.push_back(std::move(place));
  c.willing_to_relocate = goals.value("willingToRelocate", false);
  return c;
}

std::vector<JobMatch> match_jobs(store::Database& db, const Candidate& candidate, const Classifier& classifier,
                                 std::size_t keep) {
  const std::string query = fts_terms(candidate);
  if (query.empty()) return {};
  return db.read([&] {
    std::vector<JobMatch> matches;
    auto rows = db.prepare(
        "SELECT j.id, j.record, j.content_hash, -bm25(jobs_fts) AS rank FROM jobs_fts "
        "JOIN jobs j ON j.seq = jobs_fts.rowid WHERE jobs_fts MATCH ?1 AND j.closed_at IS NULL "
        "ORDER BY bm25(jobs_fts) LIMIT ?2");
    rows.bind(1, query).bind(2, static_cast<std::int64_t>(kCandidateRows));
    double best = 0;
    const std::set<std::string> has(candidate.skills.begin(), candidate.skills.end());
    while (rows.step()) {
      const json job = json::parse(rows.text(1));
      const double rank = rows.real(3);
      best = std::max(best, rank);
      JobMatch m;
      m.job_id = rows.text(0);
      m.content_hash = rows.text(2);
      std::string job_skills_text;
      for (const char* key : {"technologies", "requirements"})
        for (const auto& s : texts(job, key)) job_skills_text += s + "\n";
      const auto wanted = classifier.skills_in(job_skills_text);
      for (const auto& skill : wanted) {
        auto& list = has.contains(skill) ? m.matched_skills : m.missing_skills;
        list.push_back(skill);
      }
      m.skills = wanted.empty() ? 50
                                : static_cast<int>(std::lround(100.0 * static_cast<double>(m.matched_skills.size()) /
                                                               static_cast<double>(wanted.size())));
      if (m.matched_skills.size() > 5) m.matched_skills.resize(5);
      if (m.missing_skills.size() > 5) m.missing_skills.resize(5);
      m.text = static_cast<int>(std::lround(rank * 1000));  // scaled to the best candidate below
      m.experience = experience_fit(candidate.level, job);
      m.location = location_fit(candidate, job);
      matches.push_back(std::move(m));
    }
    for (auto& m : matches) {
      m.text = best > 0 ? static_cast<int>(std::lround(100.0 * (m.text / 1000.0) / best)) : 0;
      m.score = static_cast<int>(
          std::lround(0.40 * m.skills + 0.30 * m.text + 0.15 * m.experience + 0.15 * m.location));
      m.score = std::clamp(m.score, 0, 100);
    }
    std::stable_sort(matches.begin(), matches.end(),
                     [](const JobMatch& a, const JobMatch& b) { return a.score > b.score; });
    if (matches.size() > keep) matches.resize(keep);
    return matches;
  });
}

json recommended_jobs(store::Database& db, const json& profile) {
  return db.transaction([&] {
    auto resume_run = db.prepare("SELECT id FROM match_runs WHERE kind = 'resume' ORDER BY matched_at DESC LIMIT 1");
    if (resume_run.step()) return best_open_jobs(db, resume_run.text(0), true);

    const auto classifier = classifier_for(catalogue_settings(db).taxonomy);
    const Candidate candidate = candidate_from_profile(profile, *classifier);
    if (candidate.skills.empty() && is_blank(candidate.text)) return json::array();
    const std::string input = profile_hash(profile, db, classifier->version());
    auto stored = db.prepare("SELECT id, input_hash FROM match_runs WHERE kind = 'profile' LIMIT 1");
    std::string run_id;
    if (stored.step() && stored.text(1) == input) {
      run_id = stored.text(0);  // nothing changed since: the stored ranking stands
    } else {
      run_id = new_uuid();
      store_match_run(db, run_id, "profile", "", input, match_jobs(db, candidate, *classifier));
    }
    return best_open_jobs(db, run_id, false);
  });
}

}  // namespace tully::domain
