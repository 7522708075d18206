// Fires scheduled runs: one thread sleeps until the earliest pending run_at (at most 30 s, so a clock change or a
// suspend delays nothing for long) and hands each due schedule to the run engine. A schedule that came due while
// the app was closed fires once at the next start, unless its kind chooses to skip it; due schedules that share a
// single-flight key run once and the others are merged into that run. A run only starts through the engine's one
// conditional update pending → running, so nothing fires twice, also across restarts.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "domain/gamification/time_source.hpp"
#include "domain/runs/run_engine.hpp"
#include "domain/runs/run_kinds.hpp"
#include "store/database.hpp"

namespace tully::automation {

class Scheduler {
 public:
  static constexpr auto kLongestSleep = std::chrono::seconds(30);
  static constexpr auto kDailyWork = std::chrono::hours(24);

  // `started` is when this stack started: schedules due before it were missed while the app was closed.
  Scheduler(store::Database& db, runs::RunEngine& engine, const runs::RunKindRegistry& kinds,
            const domain::TimeSource& clock, domain::TimePoint started);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Starts the thread; `daily` runs at its start and once a day (retention).
  void start(std::function<void()> daily = {});
  void stop();
  void wake();  // a schedule was added or cancelled

  // Hands every due schedule to the engine (or ends it as merged or skipped); answers how many were handled. The
  // thread calls it; tests call it directly with their clock.
  std::size_t fire_due();

 private:
  void loop();

  store::Database& db_;
  runs::RunEngine& engine_;
  const runs::RunKindRegistry& kinds_;
  const domain::TimeSource& clock_;
  const domain::TimePoint started_;
  std::function<void()> daily_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false, stopping_ = false;
  std::thread thread_;
};

}  // namespace tully::automation
