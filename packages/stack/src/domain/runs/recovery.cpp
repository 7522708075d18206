/*
 * Ends every run a killed stack left unfinished, using one start-up timestamp for all of them.
 * Runs found `running` are ended as interrupted errors, and immediate runs still pending with no
 * run_at are ended as cancelled; each gets a terminal event at its next sequence. The ids found
 * running are then handed to the leftover killer, and run folders without a matching row are
 * deleted. Runs with a run_at stay pending.
 */
#include "domain/runs/recovery.hpp"

#include <vector>

#include "domain/runs/run_events.hpp"
#include "domain/runs/run_store.hpp"
#include "util/log.hpp"
#include "util/time.hpp"

namespace tully::runs {
namespace {

// All ids are collected before any row changes, so the callers' loops never step a statement over
// rows they are updating. `where` is spliced into the SQL text; the callers here pass fixed
// literals.
std::vector<std::string> run_ids(store::Database& db, std::string_view where) {
  auto rows = db.prepare("SELECT id FROM runs WHERE " + std::string(where) + " ORDER BY rowid");
  std::vector<std::string> ids;
  while (rows.step()) ids.push_back(rows.text(0));
  return ids;
}

void end_interrupted(store::Database& db, const std::string& id, const std::string& now) {
  const Json error = run_error("AUTOMATION_RUNTIME_ERROR", "Run interrupted: TullyForge stopped while it was running.",
                               {{"reason", "interrupted"}});
  finish_run(db, id, {.status = "error", .error = error, .aborted = true}, now);
  // The sequence follows the run's last event, so the terminal event lands at the end of the run's
  // stream.
  const auto sequence = next_sequence(db, id);
  insert_event(db, id, sequence, "error", dump_json(error_frame(id, sequence, now, error)), now);
}

void end_unstarted(store::Database& db, const std::string& id, const std::string& now) {
  const std::string message = "Run not started: TullyForge stopped before its turn came.";
  finish_run(db, id, {.status = "cancelled", .error = run_error("AUTOMATION_CANCELLED", message), .aborted = true},
             now);
  const auto sequence = next_sequence(db, id);
  insert_event(db, id, sequence, "progress",
               dump_json(progress_frame(id, sequence, now, "cancelled", "cancelled", message)), now);
}

// Folders under runs/ whose name is no run's id: what retention or a kill left between deleting a row and its files.
void sweep_orphan_folders(store::Database& db, const std::filesystem::path& runs_dir) {
  // Errors go into ec rather than throwing: a missing runs folder ends the sweep, and an entry
  // that cannot be removed is left in place.
  std::error_code ec;
  if (!std::filesystem::is_directory(runs_dir, ec)) return;
  auto exists = db.prepare("SELECT 1 FROM runs WHERE id = ?");
  for (const auto& entry : std::filesystem::directory_iterator(runs_dir, ec)) {
    // One prepared statement is reset and rebound for each folder name.
    exists.reset();
    exists.bind(1, entry.path().filename().string());
    if (exists.step()) continue;
    std::filesystem::remove_all(entry.path(), ec);
  }
}

}  // namespace

void recover_runs(store::Database& db, const LeftoverKiller& kill_leftovers) {
  const std::string now = iso_now();
  const auto interrupted = run_ids(db, "status = 'running'");
  for (const auto& id : interrupted) end_interrupted(db, id, now);
  const auto unstarted = run_ids(db, "status = 'pending' AND run_at IS NULL");
  for (const auto& id : unstarted) end_unstarted(db, id, now);
  // Only runs that were running are passed to the killer, and only after their rows have been
  // ended.
  if (!interrupted.empty() && kill_leftovers) kill_leftovers({interrupted.begin(), interrupted.end()});
  // The runs folder sits beside the database file.
  sweep_orphan_folders(db, db.file().parent_path() / "runs");
  if (!interrupted.empty() || !unstarted.empty())
    log_info("runs: " + std::to_string(interrupted.size()) + " interrupted, " + std::to_string(unstarted.size()) +
             " waiting run(s) cancelled at start-up");
}

}  // namespace tully::runs
