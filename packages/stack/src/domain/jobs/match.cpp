/*
 * Ranks open jobs against a Candidate built from a profile. Search terms (skills, then frequent
 * words) are OR-ed into a full-text query, after dropping, when possible, plain words found in
 * half the index. scored_candidates turns each bm25 hit into a JobMatch with skill, text,
 * experience and location parts. match_jobs scales the text part and weights the four parts
 * 40/30/15/15 into one score. store_match_run keeps one run per kind. recommended_jobs serves the
 * latest resume run, or else reuses or recomputes a profile run keyed by a hash of the profile,
 * the taxonomy version and every open job's content.
 */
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

// Words are added only while fewer than this many terms exist, but skills are all pushed first, so
// skills alone may exceed it.
constexpr std::size_t kTerms = 40;

// Indexes run 0 to 5, "lead" maps to 3 and any unknown level gives -1.
int level_index(const std::string& level) {
  static const std::vector<std::string> levels = {"entry", "junior", "mid", "senior", "principal", "director"};
  if (level == "lead") return 3;  // the profile's "lead" sits with senior postings
  const auto it = std::find(levels.begin(), levels.end(), level);
  return it == levels.end() ? -1 : static_cast<int>(it - levels.begin());
}

// Thresholds are in years: 0.5 gives entry, 2 junior, 5 mid, 8 senior and 12 principal. Director
// is never derived.
std::optional<std::string> level_from_years(double years) {
  if (years < 1) return "entry";
  if (years < 3) return "junior";
  if (years < 6) return "mid";
  if (years < 10) return "senior";
  return "principal";
}

// Only non-blank strings are kept, trimmed. A missing key or a non-array gives an empty list.
std::vector<std::string> texts(const json& record, const char* key) {
  std::vector<std::string> out;
  if (record.contains(key) && record[key].is_array())
    for (const auto& v : record[key])
      if (v.is_string() && !is_blank(v.get<std::string>())) out.push_back(trim(v.get<std::string>()));
  return out;
}

// The candidate's search terms: its skills, then its most frequent longer words.
std::vector<std::string> search_terms(const Candidate& candidate) {
  // Skills go in unconditionally, and only then are the counted words added.
  std::vector<std::string> terms;
  for (const auto& skill : candidate.skills) terms.push_back(skill);
  std::map<std::string, int> counts;
  static const std::set<std::string> common = {"with", "that", "have", "from", "this", "were", "will", "your",
                                               "about", "their", "which", "years", "work", "team", "using"};
  for (const auto& word : word_tokens(candidate.text))
    if (word.size() >= 4 && !common.contains(word)) ++counts[word];
  std::vector<std::pair<int, std::string>> ranked;
  // Pairs of (-count, word) sort by count descending, with ties in alphabetical order. "unity" ×3,
  // "shader" ×3 and "engine" ×1 give shader, unity, engine.
  for (const auto& [word, count] : counts) ranked.emplace_back(-count, word);
  std::sort(ranked.begin(), ranked.end());
  for (const auto& [count, word] : ranked) {
    if (terms.size() >= kTerms) break;
    terms.push_back(word);
  }
  return terms;
}

// The terms OR-ed, each quoted.
std::string any_of(const std::vector<std::string>& terms) {
  std::string query;
  for (const auto& term : terms) {
    const std::string quoted = fts_query(term, false);
    // A term whose quoted form is empty is skipped. If every term is skipped, the query is empty
    // and match_jobs returns nothing.
    if (quoted.empty()) continue;
    if (!query.empty()) query += " OR ";
    query += "(" + quoted + ")";
  }
  return query;
}

// A single plain word found in at least half of the indexed jobs. bm25 weighs such a word by its floor (1e-6), so
// it cannot move a ranking, while its hits in nearly every job make most of a match's time. Counting stops at half.
bool in_half_the_jobs(store::Database& db, const std::string& term, std::int64_t half) {
  const std::string quoted = fts_query(term, false);
  if (quoted.find(' ') != std::string::npos ||
      std::any_of(quoted.begin(), quoted.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return false;  // phrases and non-ASCII words (folded by the tokenizer) are kept as they are
  // The inner LIMIT stops counting at `half` hits. For 1001 indexed jobs half is 501, so at most
  // 501 rows are read per term.
  auto hits = db.prepare("SELECT count(*) FROM (SELECT 1 FROM jobs_fts WHERE jobs_fts MATCH ?1 LIMIT ?2)");
  hits.bind(1, quoted).bind(2, half);
  return hits.step() && hits.integer(0) >= half;
}

std::int64_t indexed_jobs(store::Database& db) {
  // One small row per indexed job in the index's own size table: the row count bm25 itself uses.
  auto count = db.prepare("SELECT count(*) FROM jobs_fts_docsize");
  return count.step() ? count.integer(0) : 0;
}

int experience_fit(const std::optional<std::string>& candidate, const json& job) {
  // 70 is the neutral score when either level is unknown.
  if (!candidate || !job.contains("experienceLevel")) return 70;
  const int a = level_index(*candidate), b = level_index(job["experienceLevel"].get<std::string>());
  if (a < 0 || b < 0) return 70;
  // The score falls with the distance between levels. A candidate at "lead" (3) against a "mid"
  // (2) job is one apart and scores 60.
  switch (std::abs(a - b)) {
    case 0: return 100;
    case 1: return 60;
    case 2: return 25;
    default: return 0;
  }
}

int location_fit(const Candidate& c, const json& job) {
  // A remote job scores 100, or 60 for a candidate who prefers onsite. Otherwise a preferred place
  // found in the job's location scores 100; "berlin" in "Berlin, Germany" matches
  // case-insensitively. Relocation gives 60, hybrid 40 and anything else 20.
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
  // Closed jobs and jobs already applied to are left out. The top kRecommendations are taken by
  // score, then newest posting.
  auto rows = db.prepare(
      "SELECT j.record, j.id FROM job_matches m JOIN jobs j ON j.id = m.job_id "
      "WHERE m.run_id = ?1 AND j.closed_at IS NULL "
      "AND NOT EXISTS (SELECT 1 FROM job_applications a WHERE a.job_id = j.id) "
      "ORDER BY m.score DESC, j.posted_at DESC LIMIT ?2");
  rows.bind(1, run_id).bind(2, static_cast<std::int64_t>(kRecommendations));
  while (rows.step()) {
    // The full read with match fields uses value(), which throws if the job cannot be read.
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
    // job_matches rows of the deleted run are declared ON DELETE CASCADE. The method is always
    // 'local', and provider and model stay NULL.
    db.prepare("DELETE FROM match_runs WHERE kind = ?1").bind(1, kind).run();  // the latest run of a kind is kept
    auto run = db.prepare(
        "INSERT INTO match_runs(id, kind, resume_id, matched_at, method, input_hash) VALUES (?1, ?2, ?3, ?4, 'local', ?5)");
    run.bind(1, run_id).bind(2, kind).bind(4, iso_now()).bind(5, input_hash);
    // An empty resume id is stored as NULL, as it is for profile runs.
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

// The candidate's text is technical skills, engines, specializations and desired roles, one per
// line, and skills are what the classifier finds in it. The level comes from the gaming experience
// level when it is a string, else from years of experience.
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

namespace {

// Scores the best open candidates for `query`, at most `limit`, best bm25 first; `text` holds the raw bm25
// (×1000) until scaled against the best one. The index is ranked alone first: joining the job rows before ordering
// would read every matching record (most of the catalogue for common words) to keep a few thousand. Of each job,
// only what scoring reads is taken from its record.
std::vector<JobMatch> scored_candidates(store::Database& db, const std::string& query, std::size_t limit,
                                        const Candidate& candidate, const Classifier& classifier, double& best) {
  std::vector<JobMatch> matches;
  auto ranked =
      db.prepare("SELECT rowid, bm25(jobs_fts) AS score FROM jobs_fts WHERE jobs_fts MATCH ?1 ORDER BY score");
  auto facts = db.prepare(
      "SELECT id, content_hash, closed_at IS NULL, json_extract(record, '$.technologies', '$.requirements', "
      "'$.experienceLevel', '$.remote', '$.hybrid', '$.location') FROM jobs WHERE seq = ?1");
  ranked.bind(1, query);
  const std::set<std::string> has(candidate.skills.begin(), candidate.skills.end());
  best = 0;
  while (matches.size() < limit && ranked.step()) {
    // One statement is reused for every hit, so reset comes before rebinding.
    facts.reset();
    facts.bind(1, ranked.integer(0));
    // Missing and closed jobs are skipped without counting toward `limit`.
    if (!facts.step() || facts.integer(2) == 0) continue;  // closed (kept) jobs stay indexed
    // json_extract with six paths returns a JSON array of six values. A parse failure gives a
    // discarded value, which the size check below rejects.
    const json values = json::parse(facts.text(3), nullptr, false);
    if (!values.is_array() || values.size() != 6) continue;
    json job = {{"technologies", values[0]},
                {"requirements", values[1]},
                {"remote", values[3].is_boolean() && values[3].get<bool>()},
                {"hybrid", values[4].is_boolean() && values[4].get<bool>()},
                {"location", values[5].is_string() ? values[5].get<std::string>() : std::string()}};
    if (values[2].is_string()) job["experienceLevel"] = values[2];
    const double rank = -ranked.real(1);
    best = std::max(best, rank);
    JobMatch m;
    m.job_id = facts.text(0);
    m.content_hash = facts.text(1);
    std::string job_skills_text;
    for (const char* key : {"technologies", "requirements"})
      for (const auto& s : texts(job, key)) job_skills_text += s + "\n";
    const auto wanted = classifier.skills_in(job_skills_text);
    for (const auto& skill : wanted) {
      auto& list = has.contains(skill) ? m.matched_skills : m.missing_skills;
      list.push_back(skill);
    }
    // A job wanting no known skills scores 50; otherwise the score is the matched share, so 3 of 4
    // gives 75. The lists are cut to five only after this, so the share uses the full counts.
    m.skills = wanted.empty() ? 50
                              : static_cast<int>(std::lround(100.0 * static_cast<double>(m.matched_skills.size()) /
                                                             static_cast<double>(wanted.size())));
    if (m.matched_skills.size() > 5) m.matched_skills.resize(5);
    if (m.missing_skills.size() > 5) m.missing_skills.resize(5);
    m.text = static_cast<int>(std::lround(rank * 1000));  // scaled to the best candidate by the caller
    m.experience = experience_fit(candidate.level, job);
    m.location = location_fit(candidate, job);
    matches.push_back(std::move(m));
  }
  return matches;
}

}  // namespace

std::vector<JobMatch> match_jobs(store::Database& db, const Candidate& candidate, const Classifier& classifier,
                                 std::size_t keep, std::size_t candidates) {
  const std::vector<std::string> terms = search_terms(candidate);
  const std::string query = any_of(terms);
  if (query.empty()) return {};
  return db.read([&] {
    // Rounds up: 1001 jobs give 501. An empty index gives 0, which marks every plain word as
    // common.
    const std::int64_t half = (indexed_jobs(db) + 1) / 2;
    std::vector<std::string> telling;
    for (const auto& term : terms)
      if (!in_half_the_jobs(db, term, half)) telling.push_back(term);
    double best = 0;
    std::vector<JobMatch> matches;
    // The narrowed query runs only when some term was dropped and at least one remains.
    if (const std::string narrow = any_of(telling); !narrow.empty() && telling.size() < terms.size())
      matches = scored_candidates(db, narrow, candidates, candidate, classifier, best);
    // Without enough jobs having a telling word, the common words' hits fill the candidates as they always did.
    if (matches.size() < candidates) matches = scored_candidates(db, query, candidates, candidate, classifier, best);
    for (auto& m : matches) {
      // The text part becomes a percentage of the best hit. If best is 8.0, a stored 4000 becomes
      // 50. Skills 75, text 50, experience 60 and location 100 then weigh to 30+15+9+15 = 69.
      m.text = best > 0 ? static_cast<int>(std::lround(100.0 * (m.text / 1000.0) / best)) : 0;
      m.score = static_cast<int>(
          std::lround(0.40 * m.skills + 0.30 * m.text + 0.15 * m.experience + 0.15 * m.location));
      m.score = std::clamp(m.score, 0, 100);
    }
    // A stable sort keeps bm25 order among equal scores.
    std::stable_sort(matches.begin(), matches.end(),
                     [](const JobMatch& a, const JobMatch& b) { return a.score > b.score; });
    if (matches.size() > keep) matches.resize(keep);
    return matches;
  });
}

json recommended_jobs(store::Database& db, const json& profile) {
  return db.transaction([&] {
    // A resume run, when present, always wins and is served with match fields.
    auto resume_run = db.prepare("SELECT id FROM match_runs WHERE kind = 'resume' ORDER BY matched_at DESC LIMIT 1");
    if (resume_run.step()) return best_open_jobs(db, resume_run.text(0), true);

    const auto classifier = classifier_for(catalogue_settings(db).taxonomy);
    const Candidate candidate = candidate_from_profile(profile, *classifier);
    // A profile with no skills and blank text yields an empty list, and no run is stored.
    if (candidate.skills.empty() && is_blank(candidate.text)) return json::array();
    const std::string input = profile_hash(profile, db, classifier->version());
    auto stored = db.prepare("SELECT id, input_hash FROM match_runs WHERE kind = 'profile' LIMIT 1");
    std::string run_id;
    // Equal input means the profile, the taxonomy and the open jobs are unchanged, so the stored
    // ranking is reused without matching again.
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
