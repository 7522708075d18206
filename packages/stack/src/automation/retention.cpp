/*
 * Enforces the retention policy on finished runs in three passes inside one database transaction:
 * screenshots past their age, artifacts trimmed oldest first to fit the byte budget, and rows
 * beyond the newest max_runs. Each pass only updates rows and queues folder paths. Folders are
 * emptied or removed only after the transaction callback returns. A run's weight combines the byte
 * length of its stored event frames with the files on disk.
 */
#include "automation/retention.hpp"

#include <set>
#include <string>
#include <vector>

#include "util/time.hpp"

namespace tully::automation {
namespace {

// Sums regular files below `folder`, skipping symlinks. Errors go through `ec`, so nothing throws,
// and a run without a folder weighs 0 bytes.
std::uint64_t folder_bytes(const std::filesystem::path& folder) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) total += it->file_size(ec);
  }
  return total;
}

// Everything in a run's folder; the folder itself goes with the row.
void clear_folder(const std::filesystem::path& folder) {
  // Removes every entry but leaves the folder in place, because the run's row stays. Errors are
  // swallowed through `ec`, so a folder that has already gone does not throw.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) std::filesystem::remove_all(entry, ec);
}

struct Finished {
  std::string id;
  std::uint64_t bytes = 0;
};

}  // namespace

RetentionReport apply_retention(store::Database& db, const std::filesystem::path& runs_dir,
                                const RetentionPolicy& policy, domain::TimePoint now) {
  RetentionReport report;
  std::vector<std::filesystem::path> clear, remove;
  // A run expires when its completion time, or its last update when completed_at is null, is
  // earlier than this text. With screenshot_days 7, a run completed eight days before `now` is
  // past it.
  const std::string expiry = iso_time(now - std::chrono::days(policy.screenshot_days));
  db.transaction([&] {
    // 1. Screenshots past their age.
    auto expired = db.prepare(
        "SELECT id FROM runs WHERE status IN ('success', 'error', 'cancelled') AND screenshots != '[]' "
        "AND COALESCE(completed_at, updated_at) < ?");
    expired.bind(1, expiry);
    std::vector<std::string> ids;
    while (expired.step()) ids.push_back(expired.text(0));
    // Kept as a set so the budget pass can leave out screenshot folders that this pass already
    // queued for removal.
    const std::set<std::string> expired_ids(ids.begin(), ids.end());
    for (const auto& id : ids) {
      db.prepare("UPDATE runs SET screenshots = '[]' WHERE id = ?").bind(1, id).run();
      // Only the path is queued here. The folder is removed after the commit.
      remove.push_back(runs_dir / id / "screenshots");
      ++report.screenshots_expired;
    }

    // 2. The budget, oldest finished run first. Only runs that still hold something count.
    std::vector<Finished> finished;
    std::uint64_t total = 0;
    // A run's weight starts with the byte length of all its event frames except the one with the
    // highest sequence, which is the terminal event that trimming keeps. Ordering by completion
    // time and then rowid puts the oldest run first and breaks ties in a fixed order.
    auto rows = db.prepare(
        "SELECT id, (SELECT COALESCE(SUM(LENGTH(frame)), 0) FROM run_events e WHERE e.run_id = runs.id AND "
        "e.sequence < (SELECT MAX(sequence) FROM run_events m WHERE m.run_id = runs.id)) "
        "FROM runs WHERE status IN ('success', 'error', 'cancelled') ORDER BY COALESCE(completed_at, updated_at), rowid");
    while (rows.step()) {
      Finished run{rows.text(0), static_cast<std::uint64_t>(rows.integer(1))};
      run.bytes += folder_bytes(runs_dir / run.id);
      if (expired_ids.count(run.id)) run.bytes -= folder_bytes(runs_dir / run.id / "screenshots");  // going anyway
      total += run.bytes;
      if (run.bytes > 0) finished.push_back(std::move(run));
    }
    // Runs are trimmed oldest first until the total fits. With a budget of 100 and runs weighing
    // 60, 50 and 40 (total 150), only the first is trimmed, which leaves 90.
    for (const auto& run : finished) {
      if (total <= policy.budget_bytes) break;
      // ?1 is bound once and used twice. The row with MAX(sequence) survives.
      db.prepare("DELETE FROM run_events WHERE run_id = ?1 AND sequence < "
                 "(SELECT MAX(sequence) FROM run_events WHERE run_id = ?1)")
          .bind(1, run.id)
          .run();
      db.prepare("UPDATE runs SET screenshots = '[]' WHERE id = ?").bind(1, run.id).run();
      clear.push_back(runs_dir / run.id);
      total -= run.bytes;
      ++report.runs_trimmed;
    }

    // 3. Rows beyond the newest max_runs, finished ones only; their events go with them.
    auto old = db.prepare(
        "SELECT id FROM runs WHERE status IN ('success', 'error', 'cancelled') AND rowid NOT IN "
        "(SELECT rowid FROM runs ORDER BY created_at DESC, rowid DESC LIMIT ?)");
    old.bind(1, policy.max_runs);
    ids.clear();
    while (old.step()) ids.push_back(old.text(0));
    for (const auto& id : ids) {
      db.prepare("DELETE FROM runs WHERE id = ?").bind(1, id).run();
      // Removing the whole folder also covers anything the earlier passes queued for the same run.
      remove.push_back(runs_dir / id);
      ++report.runs_deleted;
    }
  });
  std::error_code ec;
  // Clearing comes before removal. A path queued by both is simply gone by the second step, and
  // that error is ignored.
  for (const auto& folder : clear) clear_folder(folder);
  for (const auto& path : remove) std::filesystem::remove_all(path, ec);
  return report;
}

}  // namespace tully::automation
