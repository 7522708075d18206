/*
 * Reads and writes run records and their event frames in the runs and run_events tables. record_of
 * turns a row selected with kColumns into the camelCase record the callers return. The read
 * helpers wrap their queries in db.read, while the write helpers run directly on the caller's
 * connection. A row moves from pending through mark_running to a terminal status set by
 * finish_run, and each step is guarded by the current status. A scheduled run is a pending row
 * with run_at set, which due_schedules and next_schedule_time read.
 */
#include "domain/runs/run_store.hpp"

#include <algorithm>
#include <cmath>

#include "domain/gamification/clock.hpp"
#include "domain/runs/run_events.hpp"
#include "util/refusal.hpp"

namespace tully::runs {
namespace {

// This column order fixes the indices record_of reads, from 0 for id to 18 for execution_ms, so
// adding or moving a column means changing both.
constexpr std::string_view kColumns =
    "id, type, status, job_id, input, output, screenshots, error, progress, current_step, total_steps, started_at, "
    "completed_at, created_at, updated_at, exit_code, timed_out, aborted, execution_ms";

Json json_column(const store::Statement& row, int column) {
  if (row.is_null(column)) return nullptr;
  // Parses without exceptions, so malformed stored text becomes a discarded value instead of
  // failing the whole read.
  return Json::parse(row.text(column), nullptr, false);
}

Json text_or_null(const store::Statement& row, int column) {
  return row.is_null(column) ? Json(nullptr) : Json(row.text(column));
}

Json integer_or_null(const store::Statement& row, int column) {
  return row.is_null(column) ? Json(nullptr) : Json(row.integer(column));
}

Json record_of(const store::Statement& row) {
  // Screenshots fall back to an empty array when the column is null or holds no array. userId is
  // always null, and timedOut and aborted turn the stored integers into booleans.
  Json screenshots = json_column(row, 6);
  return {{"id", row.text(0)},
          {"type", row.text(1)},
          {"status", row.text(2)},
          {"jobId", text_or_null(row, 3)},
          {"userId", nullptr},
          {"input", json_column(row, 4)},
          {"output", json_column(row, 5)},
          {"screenshots", screenshots.is_array() ? screenshots : Json::array()},
          {"error", json_column(row, 7)},
          {"progress", integer_or_null(row, 8)},
          {"currentStep", integer_or_null(row, 9)},
          {"totalSteps", integer_or_null(row, 10)},
          {"startedAt", text_or_null(row, 11)},
          {"completedAt", text_or_null(row, 12)},
          {"createdAt", row.text(13)},
          {"updatedAt", row.text(14)},
          {"exitCode", integer_or_null(row, 15)},
          {"timedOut", row.integer(16) != 0},
          {"aborted", row.integer(17) != 0},
          {"executionMs", integer_or_null(row, 18)}};
}

Refusal run_not_found() { return Refusal(RefusalKind::not_found, refusal_codes::not_found, "Run not found."); }

void bind_optional(store::Statement& statement, int index, std::optional<int> value) {
  if (value) statement.bind(index, *value);
  else statement.bind_null(index);
}

}  // namespace

// Pending and running are the live statuses; success, error and cancelled are the terminal ones.
bool is_live_status(std::string_view status) { return status == "pending" || status == "running"; }

bool is_run_status(std::string_view status) {
  return is_live_status(status) || status == "success" || status == "error" || status == "cancelled";
}

std::optional<Json> find_run(store::Database& db, std::string_view id) {
  auto row = db.prepare("SELECT " + std::string(kColumns) + " FROM runs WHERE id = ?");
  row.bind(1, id);
  if (!row.step()) return std::nullopt;
  return record_of(row);
}

Json load_run(store::Database& db, std::string_view id) {
  // A missing run becomes the not-found refusal instead of an empty optional.
  auto run = db.read([&] { return find_run(db, id); });
  if (!run) throw run_not_found();
  return *run;
}

Json list_runs(store::Database& db, const RunFilter& filter) {
  return db.read([&] {
    // The newest window, then every live run the window left out.
    const std::string where = " WHERE (?1 = '' OR type = ?1) AND (?2 = '' OR status = ?2)";
    // With limit 20, 25 matching rows and one running run at place 23, the window gives 20 rows
    // and the status clause adds the 23rd, so 21 come back. Ties in created_at are broken by
    // rowid.
    auto rows = db.prepare("SELECT " + std::string(kColumns) + " FROM runs" + where +
                           " AND (rowid IN (SELECT rowid FROM runs" + where +
                           " ORDER BY created_at DESC, rowid DESC LIMIT ?3) OR status IN ('pending', 'running'))"
                           " ORDER BY created_at DESC, rowid DESC");
    rows.bind(1, filter.type).bind(2, filter.status).bind(3, filter.limit);
    Json list = Json::array();
    while (rows.step()) list.push_back(record_of(rows));
    return list;
  });
}

Json stored_events(store::Database& db, std::string_view id, std::optional<std::int64_t> after) {
  return db.read([&] {
    // Checking the run first makes an unknown id a not-found refusal rather than an empty page.
    if (!find_run(db, id)) throw run_not_found();
    auto rows = db.prepare("SELECT frame FROM run_events WHERE run_id = ? AND sequence > ? ORDER BY sequence LIMIT ?");
    // Without after, -1 starts at sequence 0. Each page holds at most kEventPageMax frames, in
    // sequence order.
    rows.bind(1, id).bind(2, after.value_or(-1)).bind(3, kEventPageMax);
    Json list = Json::array();
    while (rows.step()) list.push_back(Json::parse(rows.text(0), nullptr, false));
    return list;
  });
}

std::vector<std::string> stored_frames(store::Database& db, std::string_view id) {
  return db.read([&] {
    auto rows = db.prepare("SELECT frame FROM run_events WHERE run_id = ? ORDER BY sequence");
    rows.bind(1, id);
    std::vector<std::string> frames;
    while (rows.step()) frames.push_back(rows.text(0));
    return frames;
  });
}

std::int64_t next_sequence(store::Database& db, std::string_view id) {
  // COALESCE gives 0 for a run with no events; with frames 0 to 4 stored, the next sequence is 5.
  auto row = db.prepare("SELECT COALESCE(MAX(sequence) + 1, 0) FROM run_events WHERE run_id = ?");
  row.bind(1, id);
  row.step();
  return row.integer(0);
}

void insert_run(store::Database& db, const NewRun& run) {
  auto insert = db.prepare(
      "INSERT INTO runs (id, type, status, input, created_at, updated_at, run_at, flight_key) "
      "VALUES (?, ?, 'pending', ?, ?, ?, ?, ?)");
  // created_at is bound twice, as both the creation time and the update time, and the status is
  // always pending. run_at stays null for a run that starts now.
  insert.bind(1, run.id).bind(2, run.type).bind(3, dump_json(run.input)).bind(4, run.created_at).bind(5, run.created_at);
  if (run.run_at) insert.bind(6, *run.run_at);
  else insert.bind_null(6);
  insert.bind(7, run.flight_key).run();
}

void insert_event(store::Database& db, std::string_view id, std::int64_t sequence, std::string_view type,
                  const std::string& frame, std::string_view at) {
  db.prepare("INSERT INTO run_events (run_id, sequence, event_type, frame, created_at) VALUES (?, ?, ?, ?, ?)")
      .bind(1, id)
      .bind(2, sequence)
      .bind(3, type)
      .bind(4, frame)
      .bind(5, at)
      .run();
}

bool mark_running(store::Database& db, std::string_view id, std::string_view at) {
  // The pending guard keeps a run that was cancelled or finished before its start from being
  // turned back into running.
  db.prepare(
        "UPDATE runs SET status = 'running', started_at = ?2, updated_at = ?2, progress = 0 "
        "WHERE id = ?1 AND status = 'pending'")
      .bind(1, id)
      .bind(2, at)
      .run();
  // True only when this call moved the row, which tells the caller the run may start.
  return db.changes() == 1;
}

void set_progress(store::Database& db, std::string_view id, std::optional<int> step, std::optional<int> total,
                  std::string_view at) {
  auto update = db.prepare(
      "UPDATE runs SET current_step = COALESCE(?2, current_step), total_steps = COALESCE(?3, total_steps), "
      "progress = COALESCE(?4, progress), updated_at = ?5 WHERE id = ?1 AND status = 'running'");
  update.bind(1, id);
  bind_optional(update, 2, step);
  bind_optional(update, 3, total);
  std::optional<int> percent;
  // A percent is set only when both step and total are known and the total is positive. Step 3 of
  // 8 gives lround(37.5) = 38, and step 10 of 8 clamps to 100.
  if (step && total && *total > 0) percent = std::clamp(static_cast<int>(std::lround(100.0 * *step / *total)), 0, 100);
  bind_optional(update, 4, percent);
  update.bind(5, at).run();
}

void set_screenshots(store::Database& db, std::string_view id, const Json& names, std::string_view at) {
  db.prepare("UPDATE runs SET screenshots = ?2, updated_at = ?3 WHERE id = ?1")
      .bind(1, id)
      .bind(2, dump_json(names))
      .bind(3, at)
      .run();
}

bool finish_run(store::Database& db, std::string_view id, const Terminal& terminal, std::string_view at) {
  std::optional<std::int64_t> execution_ms;
  {
    // Only a live row can finish. An unknown or already finished run returns false and nothing is
    // written, so a run takes a terminal state only once.
    auto row = db.prepare("SELECT started_at FROM runs WHERE id = ? AND status IN ('pending', 'running')");
    row.bind(1, id);
    if (!row.step()) return false;
    // A run that never started keeps execution_ms null, and so does one with a time that cannot be
    // parsed. A negative span is clamped to 0.
    if (!row.is_null(0)) {
      auto started = domain::parse_iso_utc(row.text(0));
      auto ended = domain::parse_iso_utc(at);
      if (started && ended)
        execution_ms = std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(*ended - *started).count());
    }
  }
  // When terminal.steps is set, progress becomes 100 and both current_step and total_steps take
  // that count. A null screenshots parameter keeps the stored list.
  auto update = db.prepare(
      "UPDATE runs SET status = ?2, output = ?3, error = ?4, exit_code = ?5, timed_out = ?6, aborted = ?7, "
      "execution_ms = ?8, completed_at = ?9, updated_at = ?9, "
      "progress = CASE WHEN ?10 IS NULL THEN progress ELSE 100 END, "
      "current_step = COALESCE(?10, current_step), total_steps = COALESCE(?10, total_steps), "
      "screenshots = COALESCE(?11, screenshots) WHERE id = ?1");
  update.bind(1, id).bind(2, terminal.status);
  // A null output or error is stored as SQL NULL, not as the JSON text null.
  if (terminal.output.is_null()) update.bind_null(3);
  else update.bind(3, dump_json(terminal.output));
  if (terminal.error.is_null()) update.bind_null(4);
  else update.bind(4, dump_json(terminal.error));
  bind_optional(update, 5, terminal.exit_code);
  update.bind(6, terminal.timed_out ? 1 : 0).bind(7, terminal.aborted ? 1 : 0);
  if (execution_ms) update.bind(8, *execution_ms);
  else update.bind_null(8);
  update.bind(9, at);
  bind_optional(update, 10, terminal.steps);
  if (terminal.screenshots) update.bind(11, dump_json(*terminal.screenshots));
  else update.bind_null(11);
  update.run();
  return true;
}

std::vector<ScheduledRun> due_schedules(store::Database& db, std::string_view now) {
  return db.read([&] {
    // run_at is compared as text against now. Due rows come oldest first, and equal times keep
    // insertion order.
    auto rows = db.prepare(
        "SELECT id, type, input, run_at, flight_key FROM runs WHERE status = 'pending' AND run_at IS NOT NULL "
        "AND run_at <= ? ORDER BY run_at, rowid");
    rows.bind(1, now);
    std::vector<ScheduledRun> due;
    while (rows.step())
      due.push_back({rows.text(0), rows.text(1), json_column(rows, 2), rows.text(3), rows.text(4)});
    return due;
  });
}

std::optional<std::string> next_schedule_time(store::Database& db) {
  return db.read([&]() -> std::optional<std::string> {
    auto row = db.prepare("SELECT MIN(run_at) FROM runs WHERE status = 'pending' AND run_at IS NOT NULL");
    // MIN yields a single NULL row when no schedule is pending, and that becomes nullopt.
    if (!row.step() || row.is_null(0)) return std::nullopt;
    return row.text(0);
  });
}

std::int64_t pending_schedule_count(store::Database& db) {
  return db.read([&] {
    auto row = db.prepare("SELECT COUNT(*) FROM runs WHERE status = 'pending' AND run_at IS NOT NULL");
    row.step();
    return row.integer(0);
  });
}

}  // namespace tully::runs
