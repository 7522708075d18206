/*
 * Exports and imports the jobs section of a backup: saved jobs, applications with their history,
 * earned rewards, and the stored text of each posting a save or application names. parse_jobs
 * reads a whole document into plain structs before anything is written, throwing SectionProblem
 * with a path such as jobs[2].text.title at the first bad field; validate_jobs_export collects
 * those problems and import_jobs parses with it. import_jobs then, in one transaction, empties the
 * four tracking tables, adds postings the catalogue lacks as closed jobs, writes the parsed rows
 * back and removes closed postings nothing keeps. export_jobs writes the shape parse_jobs reads
 * back.
 */
#include "domain/jobs/transfer.hpp"

#include <set>

#include "domain/backup_fields.hpp"
#include "domain/jobs/catalogue.hpp"
#include "domain/jobs/ingest.hpp"
#include "domain/jobs/tracking.hpp"
#include "util/crypto.hpp"
#include "util/time.hpp"

namespace tully::domain {
namespace {

// One posting from the document; closed_at stays empty when the document has null, and
// insert_closed_job then closes it at import time.
struct ImportedJob {
  std::string id, source;
  std::optional<std::string> closed_at;
  JobText text;
};
// history keeps the document's order, which import turns into seq 0, 1, 2.
struct ImportedApplication {
  std::string id, job_id, status, notes, applied_at, updated_at;
  std::vector<std::pair<std::string, std::string>> history;  // status, at
};
// The parsed contents, written by import_jobs in this order after the old rows are deleted.
struct JobsDocument {
  std::vector<ImportedJob> jobs;
  std::vector<std::tuple<std::string, std::string, std::string>> saved;  // id, job id, saved at
  std::vector<ImportedApplication> applications;
  std::vector<std::pair<std::string, std::string>> rewards;  // job id, action
};

// Reads a required member that must be a valid UTF-8 string of at most limit characters; an empty
// string passes this check.
std::string any_text(const json& record, const char* key, const std::string& path, std::size_t limit) {
  const json& value = section_member(record, key, path);
  if (!value.is_string() || !is_valid_utf8(value.get_ref<const std::string&>()) ||
      utf8_length(value.get_ref<const std::string&>()) > limit)
    throw SectionProblem{join_path(path, key), "must be a text of at most " + std::to_string(limit) + " characters"};
  return value.get<std::string>();
}

std::vector<std::string> text_list(const json& record, const char* key, const std::string& path) {
  const json& value = section_list(record, key, path);
  std::vector<std::string> out;
  // Items past the hundredth are neither checked nor kept: a list of 150 texts answers its first
  // 100.
  for (std::size_t i = 0; i < value.size() && i < 100; ++i) {
    if (!value[i].is_string() || !is_valid_utf8(value[i].get_ref<const std::string&>()) ||
        utf8_length(value[i].get_ref<const std::string&>()) > 500)
      throw SectionProblem{index_path(join_path(path, key), i), "must be a text of at most 500 characters"};
    out.push_back(value[i]);
  }
  return out;
}

std::optional<std::string> optional_link(const json& record, const char* key, const std::string& path) {
  if (!record.contains(key) || record[key].is_null()) return std::nullopt;
  const std::string link = any_text(record, key, path, 2000);
  const std::string lower = to_lower_ascii(link);
  if (!lower.starts_with("https://") && !lower.starts_with("http://"))
    throw SectionProblem{join_path(path, key), "must be an http(s) link"};
  return link;
}

JobText read_text(const json& t, const std::string& path) {
  if (!t.is_object()) throw SectionProblem{path, "must be an object"};
  JobText job;
  job.text.title = section_text(t, "title", path, kTitleLimit);
  job.text.company = section_text(t, "company", path, kNameLimit);
  job.text.location = section_text(t, "location", path, kNameLimit);
  job.text.description = any_text(t, "description", path, kDescriptionLimit);
  job.text.workplace_type = any_text(t, "workplaceType", path, 40);
  job.text.commitment = any_text(t, "commitment", path, 100);
  job.text.departments = text_list(t, "departments", path);
  job.text.requirement_items = text_list(t, "requirementItems", path);
  job.posted_at = section_instant(t, "postedDate", path);
  job.url = optional_link(t, "url", path);
  job.application_url = optional_link(t, "applicationUrl", path);
  const json& salary = section_member(t, "salary", path);
  // salary must be present: null, any string, or an object whose min and max are finite numbers
  // passes, and the value is stored as given, other members included.
  if (!salary.is_null() && !salary.is_string() &&
      !(salary.is_object() && is_finite_number(salary.value("min", json())) &&
        is_finite_number(salary.value("max", json()))))
    throw SectionProblem{join_path(path, "salary"), "must be null, a text or {min, max, currency, frequency}"};
  job.salary = salary;
  return job;
}

JobsDocument parse_jobs(const json& document) {
  if (!document.is_object()) throw SectionProblem{"", "must be an object"};
  section_version(document, kJobsExportVersion);
  JobsDocument parsed;
  // Job ids seen so far: a repeated id is refused, and saved entries and applications must name
  // one of them.
  std::set<std::string> job_ids;
  const json& jobs = section_list(document, "jobs", "");
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const std::string path = index_path("jobs", i);
    const json& j = jobs[i];
    ImportedJob job{section_text(j, "id", path, 100), section_text(j, "source", path, 100), std::nullopt,
                    read_text(section_member(j, "text", path), join_path(path, "text"))};
    // closedAt may be null; any other value must be an instant.
    if (!section_member(j, "closedAt", path).is_null()) job.closed_at = section_instant(j, "closedAt", path);
    if (!job_ids.insert(job.id).second) throw SectionProblem{path, "repeats the job " + job.id};
    parsed.jobs.push_back(std::move(job));
  }
  // Reads jobId and refuses an id not among this document's jobs, so saved entries and
  // applications never point outside the section.
  auto known_job = [&](const json& record, const std::string& path) {
    std::string id = section_text(record, "jobId", path, 100);
    if (!job_ids.contains(id)) throw SectionProblem{join_path(path, "jobId"), "names no job of this section"};
    return id;
  };
  std::set<std::string> saved_jobs;
  const json& saved = section_list(document, "saved", "");
  for (std::size_t i = 0; i < saved.size(); ++i) {
    const std::string path = index_path("saved", i);
    std::string job = known_job(saved[i], path);
    // Each job may be saved once.
    if (!saved_jobs.insert(job).second) throw SectionProblem{path, "repeats the job " + job};
    parsed.saved.emplace_back(section_text(saved[i], "id", path, 100), job, section_instant(saved[i], "savedAt", path));
  }
  std::set<std::string> applied_jobs;
  const json& applications = section_list(document, "applications", "");
  for (std::size_t i = 0; i < applications.size(); ++i) {
    const std::string path = index_path("applications", i);
    const json& a = applications[i];
    // status is filled in below by the status check; notes may be empty and may hold up to 200000
    // characters.
    ImportedApplication app{section_text(a, "id", path, 100), known_job(a, path), "", any_text(a, "notes", path, 200'000),
                            section_instant(a, "appliedAt", path), section_instant(a, "updatedAt", path), {}};
    // At most one application per job, matching apply_to_job, which answers a second application
    // with the first.
    if (!applied_jobs.insert(app.job_id).second) throw SectionProblem{path, "repeats the job " + app.job_id};
    // Used for the application and each history step alike: the status must be one of
    // kApplicationStatuses.
    auto status = [&](const json& record, const std::string& at) {
      const json& value = section_member(record, "status", at);
      if (!value.is_string() || !is_one_of(value.get<std::string>(), kApplicationStatuses))
        throw SectionProblem{join_path(at, "status"), "must be one of applied, interviewing, offered, rejected, withdrawn"};
      return value.get<std::string>();
    };
    app.status = status(a, path);
    const json& history = section_list(a, "history", path);
    for (std::size_t k = 0; k < history.size(); ++k) {
      const std::string at = index_path(join_path(path, "history"), k);
      app.history.emplace_back(status(history[k], at), section_instant(history[k], "at", at));
    }
    parsed.applications.push_back(std::move(app));
  }
  const json& rewards = section_list(document, "rewards", "");
  for (std::size_t i = 0; i < rewards.size(); ++i) {
    const std::string path = index_path("rewards", i);
    const std::string action = section_text(rewards[i], "action", path, 40);
    if (action != "job_saved" && action != "job_applied")
      throw SectionProblem{join_path(path, "action"), "must be job_saved or job_applied"};
    // Unlike saved entries and applications, a reward's jobId is checked only for length and need
    // not name a job of this section.
    parsed.rewards.emplace_back(section_text(rewards[i], "jobId", path, 100), action);
  }
  return parsed;
}

void insert_closed_job(store::Database& db, const ImportedJob& job, const Classifier& classifier,
                       const std::string& now) {
  // The hash covers company, title, location and description joined by newlines.
  const std::string hash = sha256_hex(job.text.text.company + '\n' + job.text.text.title + '\n' +
                                      job.text.text.location + '\n' + job.text.text.description);
  // Classification uses the classifier passed in, and its version is stored with the row.
  const json record = build_job_record(job.id, job.source, hash, job.text, classifier.classify(job.text.text));
  db.prepare(
        "INSERT INTO jobs(id, record, source_text, content_hash, source, posted_at, first_seen_at, last_seen_at, "
        "closed_at, taxonomy_version) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7, ?8, ?9)")
      .bind(1, job.id)
      .bind(2, record.dump())
      .bind(3, job_text_to_json(job.text).dump())
      .bind(4, hash)
      .bind(5, job.source)
      .bind(6, job.text.posted_at)
      .bind(7, now)
      .bind(8, job.closed_at.value_or(now))
      .bind(9, classifier.version())
      .run();
  // The seq the insert gave the row is read back by id and handed to index_job with the record and
  // text.
  auto seq = db.prepare("SELECT seq FROM jobs WHERE id = ?1");
  seq.bind(1, job.id).step();
  index_job(db, seq.integer(0), record, job.text);
}

}  // namespace

json export_jobs(store::Database& db) {
  return db.read([&] {
    json jobs = json::array(), saved = json::array(), applications = json::array(), rewards = json::array();
    // Only postings named by a saved row or an application are exported, in catalogue seq order; a
    // posting named only by a reward is left out.
    auto rows = db.prepare(
        "SELECT id, source, closed_at, source_text FROM jobs WHERE id IN "
        "(SELECT job_id FROM saved_jobs UNION SELECT job_id FROM job_applications) ORDER BY seq");
    while (rows.step())
      jobs.push_back({{"id", rows.text(0)},
                      {"source", rows.text(1)},
                      {"closedAt", rows.is_null(2) ? json() : json(rows.text(2))},
                      {"text", json::parse(rows.text(3))}});
    // Oldest first here, the reverse of saved_jobs().
    auto saved_rows = db.prepare("SELECT id, job_id, saved_at FROM saved_jobs ORDER BY saved_at, rowid");
    while (saved_rows.step())
      saved.push_back({{"id", saved_rows.text(0)}, {"jobId", saved_rows.text(1)}, {"savedAt", saved_rows.text(2)}});
    // Reuses the application records, history included, without the embedded posting, which the
    // jobs list carries.
    for (json application : domain::applications(db)) {
      application.erase("job");
      applications.push_back(std::move(application));
    }
    // Sorted by job id and action so the same rewards always export in the same order.
    auto reward_rows = db.prepare("SELECT job_id, action FROM job_rewards ORDER BY job_id, action");
    while (reward_rows.step()) rewards.push_back({{"jobId", reward_rows.text(0)}, {"action", reward_rows.text(1)}});
    return json{{"version", kJobsExportVersion},
                {"jobs", std::move(jobs)},
                {"saved", std::move(saved)},
                {"applications", std::move(applications)},
                {"rewards", std::move(rewards)}};
  });
}

FieldErrors validate_jobs_export(const json& document, const std::string& path) {
  // Runs parse_jobs over the document and collects its problems under path, writing nothing.
  return section_problems(document, path, parse_jobs);
}

void import_jobs(store::Database& db, const json& document) {
  // Parsing happens before the transaction opens, so no row is touched while parse_jobs runs.
  const JobsDocument parsed = parse_section_or_refuse(document, "jobs", parse_jobs);
  db.transaction([&] {
    // All four tracking tables are emptied; the jobs table is not, so postings already in the
    // catalogue keep their rows.
    db.exec("DELETE FROM job_application_history; DELETE FROM job_applications; DELETE FROM saved_jobs; "
            "DELETE FROM job_rewards;");
    const std::string now = iso_now();
    // Postings added below are classified with the current catalogue taxonomy.
    const auto classifier = classifier_for(catalogue_settings(db).taxonomy);
    for (const auto& job : parsed.jobs) {
      auto exists = db.prepare("SELECT 1 FROM jobs WHERE id = ?1");
      exists.bind(1, job.id);
      // A posting the catalogue already has keeps its current row; the document's text for it is
      // not used.
      if (!exists.step()) insert_closed_job(db, job, *classifier, now);
    }
    for (const auto& [id, job, at] : parsed.saved)
      db.prepare("INSERT INTO saved_jobs(id, job_id, saved_at) VALUES (?1, ?2, ?3)").bind(1, id).bind(2, job).bind(3, at).run();
    for (const auto& a : parsed.applications) {
      db.prepare(
            "INSERT INTO job_applications(id, job_id, status, notes, applied_at, updated_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
          .bind(1, a.id)
          .bind(2, a.job_id)
          .bind(3, a.status)
          .bind(4, a.notes)
          .bind(5, a.applied_at)
          .bind(6, a.updated_at)
          .run();
      // History seq is the position in the document's list from 0, the numbering add_history
      // continues from.
      for (std::size_t i = 0; i < a.history.size(); ++i)
        db.prepare("INSERT INTO job_application_history(application_id, seq, status, at) VALUES (?1, ?2, ?3, ?4)")
            .bind(1, a.id)
            .bind(2, static_cast<std::int64_t>(i))
            .bind(3, a.history[i].first)
            .bind(4, a.history[i].second)
            .run();
    }
    // earned_at is the import instant, since the document carries none.
    for (const auto& [job, action] : parsed.rewards)
      db.prepare("INSERT OR IGNORE INTO job_rewards(job_id, action, earned_at) VALUES (?1, ?2, ?3)")
          .bind(1, job)
          .bind(2, action)
          .bind(3, now)
          .run();
    // Closed postings that nobody keeps any more leave with their index entries.
    std::vector<std::string> unkept;
    // Ids are collected first and removed after the scan ends, so remove_job does not run while
    // this SELECT is still stepping over jobs.
    auto rows = db.prepare("SELECT id FROM jobs WHERE closed_at IS NOT NULL");
    while (rows.step())
      if (!job_is_kept(db, rows.text(0))) unkept.push_back(rows.text(0));
    for (const auto& id : unkept) remove_job(db, id);
  });
}

}  // namespace tully::domain
