// The run engine: creates runs, queues them (first in, first out, at most maxConcurrentRuns at once), keeps one
// live run per single-flight key, runs each on a thread of its own with its time limit, lets the user cancel them,
// and ends each with exactly one terminal event. Records and events are written by the RunWriter.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "domain/gamification/time_source.hpp"
#include "domain/runs/run_kinds.hpp"
#include "domain/runs/run_store.hpp"
#include "domain/runs/run_writer.hpp"
#include "store/database.hpp"

namespace tully::runs {

inline constexpr int kMaxConcurrentRunsLimit = 5;
inline constexpr std::size_t kMaxPendingSchedules = 500;
inline constexpr std::size_t kMaxEventsPerRun = 100'000;  // progress reports beyond it are dropped

struct RunEngineOptions {
  std::filesystem::path runs_dir;                 // <data folder>/runs
  std::function<Json()> settings;                 // the normalised settings, read when a run starts
  std::size_t memory_limit_mb = 1536;
  const domain::TimeSource* clock = &domain::system_time();
  // After the commit, in sequence order per run.
  std::function<void(const std::string& run_id, std::int64_t sequence, std::string frame)> publish;
  std::function<void(const std::string& run_id)> run_ended;  // after its terminal event was published
  std::function<void()> schedules_changed;                   // a schedule was added or cancelled
  std::function<void()> after_run;                            // e.g. retention
};

class RunEngine {
 public:
  using Finished = std::function<void(const Json& record)>;

  RunEngine(store::Database& db, const RunKindRegistry& kinds, RunEngineOptions options);
  ~RunEngine();
  RunEngine(const RunEngine&) = delete;
  RunEngine& operator=(const RunEngine&) = delete;

  // Validates the body through the run's kind, creates the run and queues it; answers the pending record.
  // on_finished runs once with the final record. Refusals: unknown type, the kind's own, 409 for a live run of the
  // same single-flight key (details.runId).
  Json start_run(std::string_view type, const Json& body, Finished on_finished = {});
  // The same for a run that starts at body.runAt (ISO 8601 with a zone, 5 s to one year ahead).
  Json schedule_run(std::string_view type, const Json& body);
  // Stops a live run (waiting up to `wait` for it to end) or cancels a schedule; answers the record.
  // 404 for an unknown run, 409 "This run has already finished." for a finished one.
  Json cancel_run(std::string_view id, std::chrono::milliseconds wait = std::chrono::seconds(15));
  // fn runs once with the final record; false (and fn never runs) when the run is not live in this engine.
  bool when_finished(const std::string& id, Finished fn);

  // For the scheduler.
  bool is_active(const std::string& id) const;  // queued or running here
  // The live run holding a single-flight key, if any.
  std::optional<std::string> holder_of(const std::string& type, const std::string& key) const;
  // Queues a due schedule; `late_message` becomes its start event's message. False when it is already queued.
  bool enqueue_schedule(const ScheduledRun& run, std::string late_message);
  // Ends a schedule that never started (merged, skipped): cancelled with this message. False when it was not pending.
  bool end_schedule(const std::string& id, const std::string& message);

  // Stops every running run (they end as interrupted) and waits for the run threads.
  void stop();

 private:
  struct Queued {
    std::string id, type;
    Json input;
    std::string late_message;
    bool scheduled = false;
  };
  struct Active {
    std::string type, flight_key;
    std::stop_source stop;
    bool running = false;
    bool cancel_requested = false;
    std::vector<Finished> waiters;
  };
  class Reporter;

  const RunKind& kind_of(std::string_view type) const;
  void worker();
  void execute(const Queued& run);
  int max_concurrent() const;
  Json create(const RunKind& kind, const Json& input, std::optional<std::string> run_at, const std::string& key);
  bool write_cancelled(const std::string& id, const std::string& message);
  bool write_terminal(const std::string& id, const Terminal& terminal,
                      std::function<Json(std::int64_t sequence, const std::string& now)> frame, bool reward);
  bool write_error(const std::string& id, const std::string& code, const std::string& message,
                   const Json& details = Json::object(), std::optional<int> exit_code = {}, bool timed_out = false,
                   bool aborted = false, Json output = nullptr);
  void end_run(const std::string& id, const RunKind& kind, const RunOutcome& outcome, Reporter& reporter,
               const std::filesystem::path& run_dir, bool timed_out, int timeout_seconds,
               const std::optional<std::string>& crash);
  void finish(const std::string& id);  // after the terminal event: release, tell the waiters

  store::Database& db_;
  const RunKindRegistry& kinds_;
  RunEngineOptions options_;
  RunWriter writer_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Queued> queue_;
  std::map<std::string, Active> active_;
  std::map<std::string, std::string> flights_;  // type + '\n' + key → run id
  int running_ = 0;
  std::atomic<int> max_concurrent_{1};
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace tully::runs
