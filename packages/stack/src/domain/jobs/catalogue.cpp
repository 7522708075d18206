/*
 * Turns job texts into stored job records and serves them back. build_job_record and the JSON
 * converters shape a record. index_job writes it into the shared search index and into the
 * jobs_fts full-text table keyed by the job's seq, and remove_job takes it out of both, together
 * with its matches. Reads run inside db.read and add to each stored record the enrichment cached
 * for its current content hash and the score from the newest resume match run. open_jobs_json does
 * this in one joined query and sends rows that have neither as their stored text.
 */
#include "domain/jobs/catalogue.hpp"

#include "domain/search/search_index.hpp"
#include "domain/settings/settings.hpp"
#include "store/documents.hpp"
#include "domain/workspace/workspace_state.hpp"

namespace tully::domain {
namespace {

using nlohmann::json;

// Items are joined with the separator only between them, so an empty list gives an empty string.
std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

// The first words of a text, at most `limit` bytes, cut at a word boundary.
std::string first_words(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    while (start < text.size() && is_space(text[start])) ++start;
    std::size_t end = start;
    while (end < text.size() && !is_space(text[end])) ++end;
    // This happens only when the rest of the text is whitespace.
    if (end == start) break;
    // The +1 counts a joining space even before the first word. With a limit of 10, "alpha beta
    // gamma" gives "alpha beta": 0+5+1 and 5+4+1 fit, but 10+5+1 does not. A first word longer
    // than the limit gives an empty result.
    if (out.size() + (end - start) + 1 > limit) break;
    if (!out.empty()) out += ' ';
    out.append(text.substr(start, end - start));
    start = end;
  }
  return out;
}

std::string latest_resume_run(store::Database& db) {
  // Takes the newest resume run, with rowid breaking ties on the same matched_at. With no run the
  // result is an empty string, which attach_match treats as no run.
  auto run = db.prepare("SELECT id FROM match_runs WHERE kind = 'resume' ORDER BY matched_at DESC, rowid DESC LIMIT 1");
  return run.step() ? run.text(0) : std::string();
}

// The record is left unchanged when there is no run or the job has no match in it. The breakdown
// and skill columns hold JSON text and are parsed into the record.
void attach_match(store::Database& db, const std::string& run_id, json& record) {
  if (run_id.empty()) return;
  auto match = db.prepare(
      "SELECT score, breakdown, matched_skills, missing_skills, explanation FROM job_matches "
      "WHERE run_id = ?1 AND job_id = ?2");
  match.bind(1, run_id).bind(2, record.value("id", std::string()));
  if (!match.step()) return;
  record["matchScore"] = match.real(0);
  record["matchBreakdown"] = json::parse(match.text(1));
  record["matchedSkills"] = json::parse(match.text(2));
  record["missingSkills"] = json::parse(match.text(3));
  if (!match.is_null(4)) record["matchExplanation"] = match.text(4);
}

json served(store::Database& db, const std::string& run_id, const std::string& stored, bool closed,
            const std::string& closed_at) {
  json record = json::parse(stored);
  if (closed) record["closedAt"] = closed_at;
  attach_enrichment(db, record);
  attach_match(db, run_id, record);
  return record;
}

}  // namespace

// The enrichment is attached only when it was stored for the record's current contentHash, so an
// enrichment made for an earlier version of the job's text is not served.
void attach_enrichment(store::Database& db, json& record) {
  auto row = db.prepare("SELECT enrichment FROM job_enrichments WHERE job_id = ?1 AND content_hash = ?2");
  row.bind(1, record.value("id", std::string())).bind(2, record.value("contentHash", std::string()));
  if (row.step()) record["enrichment"] = json::parse(row.text(0));
}

json job_text_to_json(const JobText& job) {
  json out = {{"title", job.text.title},
              {"company", job.text.company},
              {"location", job.text.location},
              {"description", job.text.description},
              {"workplaceType", job.text.workplace_type},
              {"commitment", job.text.commitment},
              {"departments", job.text.departments},
              {"requirementItems", job.text.requirement_items},
              {"postedDate", job.posted_at},
              {"salary", job.salary}};
  if (job.url) out["url"] = *job.url;
  if (job.application_url) out["applicationUrl"] = *job.application_url;
  return out;
}

// Missing text members become empty strings and a missing salary becomes null. url and
// applicationUrl are set only when present, and get<std::string> throws if one of them is present
// but not a string.
JobText job_text_from_json(const json& stored) {
  JobText job;
  job.text.title = stored.value("title", "");
  job.text.company = stored.value("company", "");
  job.text.location = stored.value("location", "");
  job.text.description = stored.value("description", "");
  job.text.workplace_type = stored.value("workplaceType", "");
  job.text.commitment = stored.value("commitment", "");
  job.text.departments = stored.value("departments", std::vector<std::string>{});
  job.text.requirement_items = stored.value("requirementItems", std::vector<std::string>{});
  job.posted_at = stored.value("postedDate", "");
  if (stored.contains("url")) job.url = stored["url"].get<std::string>();
  if (stored.contains("applicationUrl")) job.application_url = stored["applicationUrl"].get<std::string>();
  job.salary = stored.value("salary", json());
  return job;
}

// experienceLevel, the URLs and a non-null salary are written only when they exist, so readers
// find those keys absent rather than null.
json build_job_record(std::string_view id, std::string_view source, std::string_view content_hash, const JobText& job,
                      const Classification& c) {
  json record = {{"id", id},
                 {"title", job.text.title},
                 {"company", job.text.company},
                 {"location", job.text.location},
                 {"description", job.text.description},
                 {"remote", c.remote},
                 {"hybrid", c.hybrid},
                 {"type", c.type},
                 {"postedDate", job.posted_at},
                 {"source", source},
                 {"contentHash", content_hash},
                 {"studioType", c.studio_type},
                 {"gameGenres", c.game_genres},
                 {"platforms", c.platforms},
                 {"requirements", c.requirements},
                 {"technologies", c.technologies},
                 {"tags", c.tags},
                 {"gamingRelevance", c.gaming_relevance}};
  if (c.experience_level) record["experienceLevel"] = *c.experience_level;
  if (job.url) record["url"] = *job.url;
  if (job.application_url) record["applicationUrl"] = *job.application_url;
  if (!job.salary.is_null()) record["salary"] = job.salary;
  return record;
}

CatalogueSettings catalogue_settings(store::Database& db) {
  auto stored = store::load_document(db, kSettingsDocument);
  // Without a stored settings document the defaults are used. Labels missing from the settings
  // keep the values CatalogueSettings already holds.
  const json settings = stored ? normalize_settings(*stored) : default_settings();
  CatalogueSettings out;
  out.taxonomy = settings.value("jobTaxonomy", json::object());
  const json providers = settings.value("automationSettings", json::object()).value("jobProviders", json::object());
  out.unknown_company = providers.value("unknownCompanyLabel", out.unknown_company);
  out.unknown_location = providers.value("unknownLocationLabel", out.unknown_location);
  return out;
}

void index_job(store::Database& db, std::int64_t seq, const json& record, const JobText& job) {
  const std::vector<std::string> technologies = record.value("technologies", std::vector<std::string>{});
  const std::vector<std::string> requirements = record.value("requirements", std::vector<std::string>{});
  // The snippet joins the location, the technologies and the description's first words with " · ".
  // For example, "Remote · C++, Lua · We are hiring…" has the opening cut at 200 bytes.
  std::vector<std::string> snippet_parts = {job.text.location};
  if (!technologies.empty()) snippet_parts.push_back(join(technologies, ", "));
  const std::string opening = first_words(job.text.description, 200);
  if (!opening.empty()) snippet_parts.push_back(opening);
  index_upsert(db, {"jobs", record["id"].get<std::string>(), job.text.title, job.text.company,
                    join(snippet_parts, " \u00b7 ")});

  // The row is deleted before it is inserted, so indexing a job again replaces its full-text row
  // instead of adding a second one with the same seq.
  db.prepare("DELETE FROM jobs_fts WHERE rowid = ?1").bind(1, seq).run();
  db.prepare(
        "INSERT INTO jobs_fts(rowid, title, company, technologies, requirements, description) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
      .bind(1, seq)
      .bind(2, job.text.title)
      .bind(3, job.text.company)
      .bind(4, join(technologies, " "))
      .bind(5, join(requirements, " "))
      .bind(6, job.text.description)
      .run();
}

void remove_job(store::Database& db, std::string_view id) {
  // A job id that is not stored returns at once with nothing deleted.
  db.transaction([&] {
    auto row = db.prepare("SELECT seq FROM jobs WHERE id = ?1");
    row.bind(1, id);
    if (!row.step()) return;
    // The full-text row is keyed by seq, which is read from jobs, so it is deleted before the jobs
    // row goes.
    db.prepare("DELETE FROM jobs_fts WHERE rowid = ?1").bind(1, row.integer(0)).run();
    index_remove(db, "jobs", id);
    db.prepare("DELETE FROM job_matches WHERE job_id = ?1").bind(1, id).run();
    db.prepare("DELETE FROM jobs WHERE id = ?1").bind(1, id).run();
  });
}

bool job_is_kept(store::Database& db, std::string_view id) {
  // The OR of two EXISTS gives one row holding 0 or 1: true when the job is saved or has an
  // application.
  auto kept = db.prepare(
      "SELECT EXISTS(SELECT 1 FROM saved_jobs WHERE job_id = ?1) OR "
      "EXISTS(SELECT 1 FROM job_applications WHERE job_id = ?1)");
  kept.bind(1, id);
  return kept.step() && kept.integer(0) != 0;
}

std::optional<json> read_job(store::Database& db, std::string_view id) {
  return db.read([&]() -> std::optional<json> {
    auto row = db.prepare("SELECT record, closed_at FROM jobs WHERE id = ?1");
    row.bind(1, id);
    if (!row.step()) return std::nullopt;
    // A null closed_at means the job is open. In that case an empty string is passed and served
    // adds no closedAt.
    return served(db, latest_resume_run(db), row.text(0), !row.is_null(1), row.is_null(1) ? "" : row.text(1));
  });
}

std::string open_jobs_json(store::Database& db, std::int64_t limit) {
  return db.read([&] {
    // One query with the enrichment and match of each row, not three per row. Most rows have neither: their stored
    // record already is the served JSON and is sent as it is, without being parsed and written again.
    auto rows = db.prepare(
        "SELECT j.record, e.enrichment, m.score, m.breakdown, m.matched_skills, m.missing_skills, m.explanation "
        "FROM jobs j "
        "LEFT JOIN job_enrichments e ON e.job_id = j.id AND e.content_hash = j.content_hash "
        "LEFT JOIN job_matches m ON m.run_id = ?2 AND m.job_id = j.id "
        "WHERE j.closed_at IS NULL ORDER BY j.posted_at DESC, j.id LIMIT ?1");
    // The limit is bound to ?1 and the newest resume run id to ?2, which the match join uses.
    rows.bind(1, limit).bind(2, latest_resume_run(db));
    std::string out = "[";
    while (rows.step()) {
      // "[" is one character, so a comma goes before every row except the first.
      if (out.size() > 1) out += ',';
      if (rows.is_null(1) && rows.is_null(2)) {
        // This row has neither an enrichment nor a match, so its stored record is appended
        // unparsed.
        out += rows.text(0);
        continue;
      }
      json record = json::parse(rows.text(0));
      if (!rows.is_null(1)) record["enrichment"] = json::parse(rows.text(1));
      if (!rows.is_null(2)) {
        record["matchScore"] = rows.real(2);
        record["matchBreakdown"] = json::parse(rows.text(3));
        record["matchedSkills"] = json::parse(rows.text(4));
        record["missingSkills"] = json::parse(rows.text(5));
        if (!rows.is_null(6)) record["matchExplanation"] = rows.text(6);
      }
      // The replace handler writes invalid UTF-8 as replacement characters instead of throwing.
      out += record.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    return out + "]";
  });
}

json list_open_jobs(store::Database& db, std::int64_t limit) { return json::parse(open_jobs_json(db, limit)); }

std::int64_t count_open_jobs(store::Database& db) {
  return db.read([&] {
    auto count = db.prepare("SELECT COUNT(*) FROM jobs WHERE closed_at IS NULL");
    // COUNT(*) always returns one row, so step is not checked.
    count.step();
    return count.integer(0);
  });
}

}  // namespace tully::domain
