/*
 * Keeps saved jobs and job applications in the database and answers them as JSON records, each
 * with its current posting read through read_job. Writers run inside one db.transaction and
 * readers inside db.read, so a save or an application, its history steps and any reward are
 * written together. A reward goes through first_reward: record_action runs only when the
 * job_rewards insert for that job and action actually added a row. Status changes go through
 * set_status, which also appends a history step numbered one past the application's highest.
 */
#include "domain/jobs/tracking.hpp"

#include "domain/gamification/engine.hpp"
#include "domain/jobs/catalogue.hpp"
#include "util/crypto.hpp"
#include "util/refusal.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace tully::domain {
namespace {

using nlohmann::json;

// Throws a not_found Refusal naming the id; being [[noreturn]] lets callers use it without a
// return after it.
[[noreturn]] void no_job(std::string_view job_id) {
  throw Refusal(RefusalKind::not_found, refusal_codes::not_found, "No job with id " + std::string(job_id) + ".");
}

// Answers the posting as read_job gives it, or throws not_found; the transactions below also call
// it just for this check.
json job_or_refuse(store::Database& db, std::string_view job_id) {
  auto job = read_job(db, job_id);
  if (!job) no_job(job_id);
  return *job;
}

// True the first time a job earns this reward; the row records that it has.
bool first_reward(store::Database& db, std::string_view job_id, std::string_view action) {
  auto insert = db.prepare("INSERT OR IGNORE INTO job_rewards(job_id, action, earned_at) VALUES (?1, ?2, ?3)");
  insert.bind(1, job_id).bind(2, action).bind(3, iso_now()).run();
  // changes() counts the rows written by the INSERT just run: 1 when the row was added, 0 when
  // INSERT OR IGNORE skipped it.
  return db.changes() == 1;
}

json saved_record(store::Database& db, std::string_view job_id) {
  auto row = db.prepare("SELECT id, saved_at FROM saved_jobs WHERE job_id = ?1");
  row.bind(1, job_id);
  // Throws not_found when the job was not saved; job_or_refuse below throws the same when the
  // posting itself is gone.
  if (!row.step()) no_job(job_id);
  return {{"id", row.text(0)}, {"jobId", job_id}, {"savedAt", row.text(1)}, {"job", job_or_refuse(db, job_id)}};
}

json application_record(store::Database& db, std::string_view id) {
  auto row = db.prepare("SELECT job_id, status, notes, applied_at, updated_at FROM job_applications WHERE id = ?1");
  row.bind(1, id);
  if (!row.step())
    throw Refusal(RefusalKind::not_found, refusal_codes::not_found, "No application with id " + std::string(id) + ".");
  json history = json::array();
  // History comes in seq order, which add_history and import number 0, 1, 2 per application, so
  // the list is oldest first.
  auto steps = db.prepare("SELECT status, at FROM job_application_history WHERE application_id = ?1 ORDER BY seq");
  steps.bind(1, id);
  while (steps.step()) history.push_back({{"status", steps.text(0)}, {"at", steps.text(1)}});
  const std::string job_id = row.text(0);
  return {{"id", id},
          {"jobId", job_id},
          {"status", row.text(1)},
          {"notes", row.text(2)},
          {"appliedAt", row.text(3)},
          {"updatedAt", row.text(4)},
          {"history", std::move(history)},
          {"job", job_or_refuse(db, job_id)}};
}

void add_history(store::Database& db, std::string_view id, std::string_view status, const std::string& at) {
  db.prepare(
        "INSERT INTO job_application_history(application_id, seq, status, at) "
        "VALUES (?1, (SELECT COALESCE(MAX(seq), -1) + 1 FROM job_application_history WHERE application_id = ?1), ?2, ?3)")
      .bind(1, id)
      .bind(2, status)
      .bind(3, at)
      .run();
}

// Changes status and updated_at, then logs the same status and instant as a history step, so the
// new status is also the newest step.
void set_status(store::Database& db, std::string_view id, std::string_view status, const std::string& now) {
  db.prepare("UPDATE job_applications SET status = ?2, updated_at = ?3 WHERE id = ?1")
      .bind(1, id)
      .bind(2, status)
      .bind(3, now)
      .run();
  add_history(db, id, status, now);
}

// Answers the integer in the first column of the first row, for single-value queries such as
// COUNT(*).
std::int64_t count(store::Database& db, std::string_view sql) {
  auto row = db.prepare(sql);
  row.step();
  return row.integer(0);
}

}  // namespace

json save_job(store::Database& db, std::string_view job_id) {
  return db.transaction([&] {
    job_or_refuse(db, job_id);  // inside the transaction: a posting removed by a refresh cannot be saved half-way
    db.prepare("INSERT OR IGNORE INTO saved_jobs(id, job_id, saved_at) VALUES (?1, ?2, ?3)")
        .bind(1, new_uuid())
        .bind(2, job_id)
        .bind(3, iso_now())
        .run();
    // changes() here refers to the saved_jobs insert, so a reward needs both a new save and a
    // first job_saved row for this job.
    if (db.changes() == 1 && first_reward(db, job_id, "job_saved")) record_action(db, ActionKind::job_saved);
    // Answers the stored row, so saving twice returns the first save's id and savedAt.
    return saved_record(db, job_id);
  });
}

void unsave_job(store::Database& db, std::string_view job_id) {
  db.transaction([&] { db.prepare("DELETE FROM saved_jobs WHERE job_id = ?1").bind(1, job_id).run(); });
}

json saved_jobs(store::Database& db) {
  return db.read([&] {
    json list = json::array();
    // rowid DESC orders saves made at the same instant, latest insert first.
    auto rows = db.prepare("SELECT job_id FROM saved_jobs ORDER BY saved_at DESC, rowid DESC");
    while (rows.step()) list.push_back(saved_record(db, rows.text(0)));
    return list;
  });
}

json apply_to_job(store::Database& db, std::string_view job_id, const std::string& notes) {
  return db.transaction([&] {
    job_or_refuse(db, job_id);
    const std::string now = iso_now();
    // One application per job: a second call updates the existing one and marks it duplicate
    // instead of inserting another.
    auto existing = db.prepare("SELECT id, status, notes FROM job_applications WHERE job_id = ?1");
    existing.bind(1, job_id);
    if (existing.step()) {
      const std::string id = existing.text(0), status = existing.text(1), stored = existing.text(2);
      // Nothing typed is lost: new notes are added below the stored ones; the same notes twice change nothing.
      if (!notes.empty() && notes != stored) {
        // Example: stored "A" and new notes "B" become "A\n\nB"; the limit counts UTF-8 characters
        // of the merged text, and the throw leaves the stored notes unchanged.
        const std::string merged = stored.empty() ? notes : stored + "\n\n" + notes;
        if (utf8_length(merged) > kStoredNotesLimit)
          throw Refusal(RefusalKind::invalid, refusal_codes::invalid_field,
                        "The application's notes would exceed 200000 characters.", {{"field", "notes"}});
        db.prepare("UPDATE job_applications SET notes = ?2, updated_at = ?3 WHERE id = ?1")
            .bind(1, id)
            .bind(2, merged)
            .bind(3, now)
            .run();
      }
      // Only a withdrawn application moves back to applied, with a history step; any other status
      // stays as it is.
      if (status == "withdrawn") set_status(db, id, "applied", now);
      json record = application_record(db, id);
      // The duplicate path never calls first_reward, so it earns nothing.
      record["duplicate"] = true;
      return record;
    }
    const std::string id = new_uuid();
    db.prepare(
          "INSERT INTO job_applications(id, job_id, status, notes, applied_at, updated_at) "
          "VALUES (?1, ?2, 'applied', ?3, ?4, ?4)")
        .bind(1, id)
        .bind(2, job_id)
        .bind(3, notes)
        .bind(4, now)
        .run();
    // A new application starts with one history step, applied, at the same instant as appliedAt.
    add_history(db, id, "applied", now);
    // first_reward alone decides here: a job that already has a job_applied row, for example from
    // an imported reward, earns nothing.
    if (first_reward(db, job_id, "job_applied")) record_action(db, ActionKind::job_applied);
    return application_record(db, id);
  });
}

json update_application(store::Database& db, std::string_view id, const std::string& status,
                        const std::optional<std::string>& notes) {
  return db.transaction([&] {
    // Reading the record first refuses an unknown id before anything is written.
    json current = application_record(db, id);
    const std::string now = iso_now();
    // Only a different status writes; the same status adds no history step. The status is stored
    // as given.
    if (current["status"] != status) set_status(db, id, status, now);
    // Notes replace the stored ones rather than append, and only when given and different from
    // them.
    if (notes && *notes != current["notes"].get<std::string>())
      db.prepare("UPDATE job_applications SET notes = ?2, updated_at = ?3 WHERE id = ?1")
          .bind(1, id)
          .bind(2, *notes)
          .bind(3, now)
          .run();
    // Read again so the answer carries the new status, history step and notes.
    return application_record(db, id);
  });
}

json applications(store::Database& db) {
  return db.read([&] {
    json list = json::array();
    // rowid DESC orders applications made at the same instant, latest insert first.
    auto rows = db.prepare("SELECT id FROM job_applications ORDER BY applied_at DESC, rowid DESC");
    while (rows.step()) list.push_back(application_record(db, rows.text(0)));
    return list;
  });
}

JobCounts job_counts(store::Database& db) {
  return db.read([&] {
    JobCounts c;
    c.saved = count(db, "SELECT COUNT(*) FROM saved_jobs");
    c.applications = count(db, "SELECT COUNT(*) FROM job_applications");
    c.interviewing = count(db, "SELECT COUNT(*) FROM job_applications WHERE status = 'interviewing'");
    c.offered = count(db, "SELECT COUNT(*) FROM job_applications WHERE status = 'offered'");
    // Counts applications whose history ever reached interviewing or offered, so one later
    // rejected or withdrawn still counts; DISTINCT counts an application with both steps once.
    c.reached_interview = count(db,
                                "SELECT COUNT(DISTINCT application_id) FROM job_application_history "
                                "WHERE status IN ('interviewing', 'offered')");
    return c;
  });
}

}  // namespace tully::domain
