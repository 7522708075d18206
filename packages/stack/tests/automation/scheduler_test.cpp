// The scheduler with a test clock: schedules fire at their time, once, also across restarts; overdue ones fire late
// once with same-target schedules merged, or are skipped when their kind says so.
#include "automation/scheduler.hpp"

#include <gtest/gtest.h>

#include "domain/runs/recovery.hpp"
#include "domain/runs/run_engine.hpp"
#include "domain/schema.hpp"
#include "store/migrations.hpp"
#include "support/test_runs.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Time moves only through advance. The value is atomic because the engine and scheduler read it
// from their own threads while the test advances it.
struct ManualClock : domain::TimeSource {
  domain::TimePoint now() const override { return at.load(); }
  std::atomic<domain::TimePoint> at{std::chrono::system_clock::now()};
  void advance(std::chrono::seconds by) { at = at.load() + by; }
};

// A database, a registry and an engine with its scheduler that can be torn down and started again, as a restart.
struct Harness {
  // The schema is migrated before the kind is registered and the engine starts. The one kind
  // counts each start, and for target "hold" it blocks until cancelled. The missed-schedule policy
  // defaults to run_once.
  explicit Harness(runs::MissedSchedule missed = runs::MissedSchedule::run_once)
      : dir(fresh_temp_dir("tully-scheduler")), db(dir / "tullyforge.db") {
    store::migrate(db, domain::schema_migrations());
    auto kind = test_kind([this](const runs::RunJob& job, runs::RunReporter&, std::stop_token cancel) {
      started.fetch_add(1);
      if (job.input.at("target") == "hold") wait_for_stop(cancel);
      return succeeded();
    });
    kind.missed = missed;
    kinds.add(std::move(kind));
    start();
  }
  ~Harness() {
    stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // The engine is created before the scheduler, which holds a reference to it. The scheduler takes
  // the current test time as its start time.
  void start() {
    engine = std::make_unique<runs::RunEngine>(
        db, kinds, runs::RunEngineOptions{.runs_dir = dir / "runs", .clock = &clock});
    scheduler = std::make_unique<automation::Scheduler>(db, *engine, kinds, clock, clock.now());
  }
  // The scheduler is reset first because it refers to the engine.
  void stop() {
    scheduler.reset();
    engine.reset();
  }
  // A restart after a kill: the repairs run before anything starts.
  void restart() {
    stop();
    // Recovery runs in a transaction on the stopped database, before anything starts, as it would
    // after a kill.
    db.transaction([&] { runs::recover_runs(db, {}); });
    start();
  }
  // runAt is the test clock plus ahead, as ISO text. The returned value is the new run's id.
  std::string schedule(const std::string& target, std::chrono::seconds ahead) {
    return engine->schedule_run("scrape", {{"target", target}, {"runAt", iso_time(clock.now() + ahead)}}).at("id");
  }
  json run(const std::string& id) { return runs::load_run(db, id); }
  std::string status(const std::string& id) { return run(id).at("status"); }
  // This polls until the run's status is no longer live.
  bool ends(const std::string& id) {
    return eventually([&] { return !runs::is_live_status(status(id)); });
  }
  // This returns the second stored event, which the tests read for the late notice. If fewer than
  // two events exist, it returns a null json.
  json start_event(const std::string& id) {
    auto events = runs::stored_events(db, id, std::nullopt);
    return events.size() > 1 ? events[1] : json();
  }

  // dir is declared before db because db's path is built from it.
  std::filesystem::path dir;
  store::Database db;
  runs::RunKindRegistry kinds;
  ManualClock clock;
  std::atomic<int> started{0};
  std::unique_ptr<runs::RunEngine> engine;
  std::unique_ptr<automation::Scheduler> scheduler;
};

// At 59 s nothing is due. At 60 s exactly one run fires, and neither a later call nor a restart
// fires it again, so started stays at 1.
TEST(Scheduler, FiresAScheduleAtItsTimeAndNeverAgain) {
  Harness h;
  const std::string id = h.schedule("studios", 60s);
  h.clock.advance(59s);
  EXPECT_EQ(h.scheduler->fire_due(), 0u);
  EXPECT_EQ(h.status(id), "pending");
  h.clock.advance(1s);
  EXPECT_EQ(h.scheduler->fire_due(), 1u);
  ASSERT_TRUE(h.ends(id));
  EXPECT_EQ(h.status(id), "success");
  EXPECT_FALSE(h.start_event(id).contains("message")) << "on time: no late notice";
  EXPECT_EQ(h.scheduler->fire_due(), 0u);
  h.restart();
  EXPECT_EQ(h.scheduler->fire_due(), 0u);
  EXPECT_EQ(h.started, 1);
}

// Recovery leaves a pending schedule alone, so it fires once when its time comes after the
// restart.
TEST(Scheduler, ARestartBeforeItsTimeFiresItOnceAfterTheRestart) {
  Harness h;
  const std::string id = h.schedule("studios", 60s);
  h.restart();
  EXPECT_EQ(h.status(id), "pending") << "the repair keeps schedules";
  h.clock.advance(60s);
  EXPECT_EQ(h.scheduler->fire_due(), 1u);
  EXPECT_EQ(h.scheduler->fire_due(), 0u) << "queued or running: not fired twice";
  ASSERT_TRUE(h.ends(id));
  EXPECT_EQ(h.started, 1);
}

// The "hold" run is still running when the restart comes, so recovery ends it as interrupted. An
// hour later it does not fire again.
TEST(Scheduler, AScheduleThatStartedBeforeARestartIsInterruptedAndNeverFiresAgain) {
  Harness h;
  const std::string id = h.schedule("hold", 30s);
  h.clock.advance(30s);
  ASSERT_EQ(h.scheduler->fire_due(), 1u);
  ASSERT_TRUE(eventually([&] { return h.status(id) == "running"; }));
  h.restart();  // a stop while it runs: it ends as interrupted
  const json run = h.run(id);
  EXPECT_EQ(run.at("status"), "error");
  EXPECT_TRUE(run.at("aborted").get<bool>());
  EXPECT_EQ(run.at("error").at("details").at("reason"), "interrupted");
  EXPECT_EQ(runs::stored_events(h.db, id, std::nullopt).back().at("eventType"), "error");
  h.clock.advance(3600s);
  EXPECT_EQ(h.scheduler->fire_due(), 0u);
  EXPECT_EQ(h.started, 1);
}

// All three schedules pass due while stopped. fire_due counts 3, but only 2 start, because the
// second "studios" schedule is merged into the first and cancelled.
TEST(Scheduler, OverdueSchedulesFireOnceLateWithSameTargetOnesMerged) {
  Harness h;
  const std::string first = h.schedule("studios", 10s);
  const std::string second = h.schedule("studios", 20s);
  const std::string other = h.schedule("jobs_grackle", 30s);
  h.stop();  // the app is closed while they come due
  h.clock.advance(3600s);
  h.start();
  EXPECT_EQ(h.scheduler->fire_due(), 3u);
  ASSERT_TRUE(h.ends(first));
  ASSERT_TRUE(h.ends(other));
  EXPECT_EQ(h.status(first), "success");
  EXPECT_EQ(h.status(other), "success");
  const json merged = h.run(second);
  EXPECT_EQ(merged.at("status"), "cancelled");
  EXPECT_EQ(merged.at("error").at("message"), "Merged into run " + first + ".");
  EXPECT_EQ(h.started, 2);
  const std::string notice = h.start_event(first).at("message");
  EXPECT_TRUE(notice.starts_with("Started late: scheduled for ")) << notice;
  EXPECT_TRUE(notice.ends_with("; TullyForge was not running then.")) << notice;
}

// Under the skip policy, the missed schedule is cancelled and still counted once by fire_due. The
// cancelled schedule, due at 7200 s, is passed by the clock at 10800 s and never starts.
TEST(Scheduler, AKindThatSkipsMissedSchedulesCancelsThemInsteadAndACancelledScheduleNeverStarts) {
  Harness h(runs::MissedSchedule::skip);
  const std::string missed = h.schedule("studios", 10s);
  const std::string cancelled = h.schedule("jobs_grackle", 7200s);
  h.engine->cancel_run(cancelled);
  h.stop();
  h.clock.advance(3600s);
  h.start();
  EXPECT_EQ(h.scheduler->fire_due(), 1u);
  EXPECT_EQ(h.status(missed), "cancelled");
  EXPECT_EQ(h.run(missed).at("error").at("message"),
            "Skipped: the scheduled time passed while TullyForge was closed.");
  h.clock.advance(7200s);
  EXPECT_EQ(h.scheduler->fire_due(), 0u);
  EXPECT_EQ(h.status(cancelled), "cancelled");
  EXPECT_EQ(h.started, 0);
}

}  // namespace
}  // namespace tully::testing
