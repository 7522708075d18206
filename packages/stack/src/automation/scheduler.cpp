/*
 * Runs a background thread that turns due schedules into runs and calls a daily hook. Each pass
 * fires the due schedules, calls the hook once its interval has passed, then sleeps until the next
 * schedule time, kLongestSleep, a wake() or stop(), whichever comes first. The mutex guards only
 * the stopping_ and woken_ flags. stop(), which the destructor also calls, sets the flag and joins
 * the thread.
 */
#include "automation/scheduler.hpp"

#include "domain/runs/run_store.hpp"
#include "util/log.hpp"
#include "util/time.hpp"

namespace tully::automation {

Scheduler::Scheduler(store::Database& db, runs::RunEngine& engine, const runs::RunKindRegistry& kinds,
                     const domain::TimeSource& clock, domain::TimePoint started)
    : db_(db), engine_(engine), kinds_(kinds), clock_(clock), started_(started) {}

Scheduler::~Scheduler() { stop(); }

void Scheduler::start(std::function<void()> daily) {
  daily_ = std::move(daily);
  thread_ = std::thread([this] { loop(); });
}

void Scheduler::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Scheduler::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

// Returns the sum of what the engine reports for each schedule it ended or queued; active runs are
// skipped and not counted.
std::size_t Scheduler::fire_due() {
  std::size_t handled = 0;
  for (const auto& run : runs::due_schedules(db_, iso_time(clock_.now()))) {
    if (engine_.is_active(run.id)) continue;  // already queued
    const auto at = domain::parse_iso_utc(run.run_at);
    // A schedule is missed when it was due before this process started; an unparsable run_at never
    // counts as missed.
    const bool missed = at && *at < started_;
    const runs::RunKind* kind = kinds_.find(run.type);
    if (missed && kind && kind->missed == runs::MissedSchedule::skip) {
      handled += engine_.end_schedule(run.id, "Skipped: the scheduled time passed while TullyForge was closed.");
      continue;
    }
    // Another run of the same type holding the same flight key absorbs this schedule.
    if (!run.flight_key.empty())
      if (auto holder = engine_.holder_of(run.type, run.flight_key); holder && *holder != run.id) {
        handled += engine_.end_schedule(run.id, "Merged into run " + *holder + ".");
        continue;
      }
    const std::string late =
        missed ? "Started late: scheduled for " + run.run_at + "; TullyForge was not running then." : "";
    handled += engine_.enqueue_schedule(run, late);
  }
  return handled;
}

void Scheduler::loop() {
  // The daily hook runs on the first pass and then every kDailyWork.
  auto next_daily = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    lock.unlock();
    // Errors are logged and the loop keeps going.
    try {
      fire_due();
      if (daily_ && std::chrono::steady_clock::now() >= next_daily) {
        next_daily = std::chrono::steady_clock::now() + kDailyWork;
        daily_();
      }
    } catch (const std::exception& e) {
      log_error(std::string("scheduler: ") + e.what());
    }
    auto sleep = std::chrono::duration_cast<std::chrono::milliseconds>(kLongestSleep);
    try {
      // Clamps the wait: a time already past gives 0 and a far one gives kLongestSleep. A database
      // error keeps the longest sleep.
      if (auto next = runs::next_schedule_time(db_))
        if (auto at = domain::parse_iso_utc(*next))
          sleep = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(*at - clock_.now()),
                             std::chrono::milliseconds(0), sleep);
    } catch (const std::exception&) {
    }
    lock.lock();
    // A due schedule that is still queued keeps MIN(run_at) in the past: wait a little instead of spinning.
    if (sleep < std::chrono::milliseconds(200)) sleep = std::chrono::milliseconds(200);
    // Clearing woken_ afterwards makes each wake() cause one extra pass.
    wake_.wait_for(lock, sleep, [this] { return stopping_ || woken_; });
    woken_ = false;
  }
}

}  // namespace tully::automation
