// Retention keeps what runs leave on disk bounded without touching a live run, and the record follows the files.
#include "automation/retention.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "domain/runs/recovery.hpp"
#include "domain/runs/run_events.hpp"
#include "domain/runs/run_store.hpp"
#include "domain/schema.hpp"
#include "store/migrations.hpp"
#include "support/test_stack.hpp"
#include "util/time.hpp"

namespace tully::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A migrated database in a fresh temporary folder, removed with everything under it when the Store
// is destroyed. The files of each run go under runs/<id> in that folder.
struct Store {
  Store() : dir(fresh_temp_dir("tully-retention")), db(dir / "tullyforge.db") {
    store::migrate(db, domain::schema_migrations());
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~Store() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path runs_dir() const { return dir / "runs"; }

  // A run created and (unless live) finished at `at`, with a screenshot of `bytes` and three events.
  void add_run(const std::string& id, std::chrono::system_clock::time_point at, std::size_t bytes, bool live = false) {
    const std::string when = iso_time(at);
    // The run row, three progress events, the screenshot list and the finish are written in one
    // transaction. A live run is left unfinished.
    db.transaction([&] {
      runs::insert_run(db, {.id = id, .type = "scrape", .input = {{"target", "studios"}}, .created_at = when});
      for (int sequence = 0; sequence < 3; ++sequence)
        runs::insert_event(db, id, sequence, "progress",
                           runs::dump_json(runs::progress_frame(id, sequence, when, "step", "running")), when);
      runs::set_screenshots(db, id, json::array({"001.png"}), when);
      if (!live) runs::finish_run(db, id, {.status = "success"}, when);
    });
    std::filesystem::create_directories(runs_dir() / id / "screenshots");
    // The file holds `bytes` copies of 'x', so its size on disk is exactly `bytes`.
    std::ofstream(runs_dir() / id / "screenshots" / "001.png", std::ios::binary) << std::string(bytes, 'x');
  }
  json screenshots(const std::string& id) { return runs::load_run(db, id).at("screenshots"); }
  std::size_t event_count(const std::string& id) { return runs::stored_events(db, id, std::nullopt).size(); }
  bool has_screenshot(const std::string& id) {
    return std::filesystem::exists(runs_dir() / id / "screenshots" / "001.png");
  }

  std::filesystem::path dir;
  store::Database db;
};

TEST(RunRetention, ExpiresOldScreenshotsThenKeepsTheBudgetOldestFirstAndNeverTouchesALiveRun) {
  Store s;
  const auto now = std::chrono::system_clock::now();
  // old (10 days) and live (9 days) are past the 7-day screenshot limit, and b, c and d are hours
  // old. The finished screenshots total 1000 + 3 × 4000 = 13000 bytes. Once old's expires, 12000
  // remain; dropping b's 4000 brings them to 8000, within the 10000 budget.
  s.add_run("run-old-0001", now - 10 * 24h, 1000);
  s.add_run("run-live-001", now - 9 * 24h, 50'000, /*live=*/true);
  s.add_run("run-b-000001", now - 3h, 4000);
  s.add_run("run-c-000001", now - 2h, 4000);
  s.add_run("run-d-000001", now - 1h, 4000);

  const auto report = automation::apply_retention(s.db, s.runs_dir(), {.screenshot_days = 7, .budget_bytes = 10'000}, now);
  EXPECT_EQ(report.screenshots_expired, 1);
  EXPECT_EQ(s.screenshots("run-old-0001"), json::array());
  EXPECT_FALSE(s.has_screenshot("run-old-0001"));

  // Then the budget, oldest finished first: the old run's events (its screenshot no longer counts), then b's files
  // and events; only each one's last event stays.
  EXPECT_EQ(report.runs_trimmed, 2);
  EXPECT_EQ(s.event_count("run-old-0001"), 1u);
  EXPECT_FALSE(s.has_screenshot("run-b-000001"));
  EXPECT_EQ(s.screenshots("run-b-000001"), json::array());
  EXPECT_EQ(s.event_count("run-b-000001"), 1u);
  for (const char* kept : {"run-c-000001", "run-d-000001"}) {
    EXPECT_TRUE(s.has_screenshot(kept)) << kept;
    EXPECT_EQ(s.event_count(kept), 3u) << kept;
  }
  // The live run keeps its 50000-byte screenshot, its list and its events, though it is past seven
  // days and larger than the whole budget.
  EXPECT_TRUE(s.has_screenshot("run-live-001"));
  EXPECT_EQ(s.screenshots("run-live-001"), json::array({"001.png"}));
  EXPECT_EQ(s.event_count("run-live-001"), 3u);
}

TEST(RunRetention, KeepsOnlyTheNewestRowsAndTheStartUpSweepRemovesFoldersWithoutARun) {
  Store s;
  const auto now = std::chrono::system_clock::now();
  // Five runs one minute apart, row-0000 the oldest. max_runs 3 must delete the two oldest rows
  // along with their folders and events.
  for (int i = 0; i < 5; ++i) s.add_run("run-row-000" + std::to_string(i), now - std::chrono::minutes(10 - i), 10);
  const auto report = automation::apply_retention(s.db, s.runs_dir(), {.max_runs = 3}, now);
  EXPECT_EQ(report.runs_deleted, 2);
  EXPECT_FALSE(runs::find_run(s.db, "run-row-0000"));
  EXPECT_FALSE(std::filesystem::exists(s.runs_dir() / "run-row-0001"));
  EXPECT_TRUE(runs::find_run(s.db, "run-row-0002"));
  // Counted with SQL straight on run_events, so events of a deleted run are checked directly
  // rather than through a run lookup.
  EXPECT_EQ(s.db.read([&] {
    auto row = s.db.prepare("SELECT COUNT(*) FROM run_events WHERE run_id = 'run-row-0000'");
    row.step();
    return row.integer(0);
  }), 0);

  // A folder with no run row, like one left by a killed process. recover_runs must sweep it while
  // the folders of existing runs stay.
  std::filesystem::create_directories(s.runs_dir() / "left-by-a-kill" / "screenshots");
  s.db.transaction([&] { runs::recover_runs(s.db, {}); });
  EXPECT_FALSE(std::filesystem::exists(s.runs_dir() / "left-by-a-kill"));
  EXPECT_TRUE(s.has_screenshot("run-row-0004"));
}

}  // namespace
}  // namespace tully::testing
