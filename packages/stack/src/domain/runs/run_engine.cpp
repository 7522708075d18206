/*
 * Runs automation jobs from request to terminal record. start_run and schedule_run validate input
 * and store a pending run through the writer; immediate runs also join an in-memory queue. A fixed
 * pool of workers takes queued runs while fewer than max_concurrent_ are running, marks each one
 * running, runs its kind's executor under a deadline thread, and writes exactly one terminal
 * outcome. active_, flights_, queue_ and running_ are shared under mutex_, and finish must follow
 * each run's end so that its waiters fire and its single-flight key is released.
 */
#include "domain/runs/run_engine.hpp"

#include <algorithm>
#include <future>

#include "domain/gamification/engine.hpp"
#include "domain/json_fields.hpp"
#include "domain/runs/run_events.hpp"
#include "domain/runs/screenshots.hpp"
#include "domain/runs/schedule_time.hpp"
#include "util/crypto.hpp"
#include "util/log.hpp"
#include "util/refusal.hpp"
#include "util/time.hpp"

namespace tully::runs {
namespace {

constexpr int kDefaultTimeoutSeconds = 90;
// A Reporter keeps at most this many screenshots; any beyond the cap are counted as rejected.
constexpr std::size_t kScreenshotsPerRun = 200;
constexpr const char* kCancelledByUser = "Run cancelled by the user.";
constexpr const char* kInterrupted = "Run interrupted: TullyForge stopped while it was running.";

// Reads automationSettings.<name>, truncates it to int and clamps it to [low, high]. A missing or
// non-object section, or an absent value, gives fallback. For example, defaultTimeout 300 with
// bounds 1..120 gives 120, and 0.5 truncates to 0 and is clamped to 1.
int automation_setting(const Json& settings, const char* name, int fallback, int low, int high) {
  const Json* automation = domain::member(settings, "automationSettings");
  if (!automation || !automation->is_object()) return fallback;
  auto value = domain::number_member(*automation, name);
  if (!value) return fallback;
  return std::clamp(static_cast<int>(*value), low, high);
}

// Key into flights_: one entry for each type and key pair, joined by a newline.
std::string flight_of(std::string_view type, std::string_view key) { return std::string(type) + '\n' + std::string(key); }

// The details carry the holder's id as runId; while its run is still being stored, that id is
// start_run's "creating:" placeholder.
Refusal live_run_conflict(std::string_view type, std::string_view key, const std::string& holder) {
  std::string message = type == "scrape" ? "A scrape of " + std::string(key) + " is already running."
                                         : "A " + std::string(type) + " run for " + std::string(key) +
                                               " is already running.";
  return Refusal(RefusalKind::conflict, refusal_codes::conflict, message, {{"runId", holder}});
}

// The artifacts of a result: the kept screenshots, then the files the executor named inside the run folder.
Json artifacts_of(const RunOutcome& outcome, const Json& screenshots, const std::filesystem::path& run_dir) {
  Json artifacts = Json::array();
  // Each screenshot id drops the last four characters of the file name, so "0001.png" becomes
  // "screenshot-0001".
  for (const auto& name : screenshots)
    artifacts.push_back({{"id", "screenshot-" + name.get<std::string>().substr(0, name.get<std::string>().size() - 4)},
                         {"kind", "screenshot"},
                         {"path", "screenshots/" + name.get<std::string>()},
                         {"mimeType", "image/png"}});
  // Logs and documents share one counter, so ids run log-1, artifact-2, and so on in report order.
  // Executor paths are normalized and made relative to run_dir before they are checked.
  int index = 0;
  for (const auto& path : outcome.artifacts) {
    auto relative = path.lexically_normal().lexically_relative(run_dir);
    if (relative.empty() || *relative.begin() == "..") continue;  // never a path outside the run folder
    const bool log = path.extension() == ".log";
    artifacts.push_back({{"id", log ? "log-" + std::to_string(++index) : "artifact-" + std::to_string(++index)},
                         {"kind", log ? "log" : "document"},
                         {"path", relative.generic_string()},
                         {"mimeType", log ? "text/plain" : "application/octet-stream"}});
  }
  return artifacts;
}

}  // namespace

// What an executor reports through: progress goes to the writer without waiting; a storage failure stops the run.
class RunEngine::Reporter : public RunReporter {
 public:
  // stop is copied from the run's entry in active_ and shares its state, so requesting it here
  // reaches the executor's token.
  Reporter(RunEngine& engine, std::string id, std::filesystem::path screenshots_dir, std::stop_source stop)
      : engine_(engine), id_(std::move(id)), screenshots_dir_(std::move(screenshots_dir)), stop_(std::move(stop)) {}

  void progress(std::string action, std::string message, std::optional<int> step,
                std::optional<int> total_steps) override {
    // Every call is counted, so once kMaxEventsPerRun is reached further progress is dropped
    // silently. A negative step or a total below 1 is dropped rather than stored.
    if (events_.fetch_add(1) >= kMaxEventsPerRun) return;
    if (step && *step < 0) step.reset();
    if (total_steps && *total_steps < 1) total_steps.reset();
    // The change is submitted without waiting and may be dropped. Its apply runs with the run's
    // next sequence, updates the row's progress and returns the frame to publish; a failed write
    // stops the run through failed().
    RunWriter::Change change{
        .run_id = id_,
        .apply = [id = id_, action = std::move(action), message = std::move(message), step, total_steps](
                     store::Database& db, std::int64_t sequence, const std::string& now) -> std::optional<Json> {
          set_progress(db, id, step, total_steps, now);
          return progress_frame(id, sequence, now, action, "running", message, step, total_steps);
        },
        .done = [this](bool ok) {
          if (!ok) failed();
        },
        .droppable = true};
    engine_.writer_.submit(std::move(change));
  }

  bool screenshot(const std::string& file_name) override {
    std::lock_guard lock(mutex_);
    // A name already kept is accepted again without another write.
    if (std::find(kept_.begin(), kept_.end(), file_name) != kept_.end()) return true;
    // Names over the cap or failing is_acceptable_screenshot are counted in rejected_, which
    // end_run turns into a warning.
    if (kept_.size() >= kScreenshotsPerRun || !is_acceptable_screenshot(screenshots_dir_, file_name)) {
      ++rejected_;
      return false;
    }
    kept_.push_back(file_name);
    // Each accepted screenshot writes the whole kept list, copied while the lock is held, so each
    // write carries every name kept so far.
    engine_.writer_.submit({.run_id = id_,
                            .apply = [id = id_, names = kept()](store::Database& db, std::int64_t,
                                                                 const std::string& now) -> std::optional<Json> {
                              set_screenshots(db, id, names, now);
                              return std::nullopt;
                            },
                            .done = [this](bool ok) {
                              if (!ok) failed();
                            }});
    return true;
  }

  // Reads kept_ without locking, for callers that already hold mutex_; kept_locked is the form for
  // callers that do not.
  Json kept() const { return Json(kept_); }
  Json kept_locked() const {
    std::lock_guard lock(mutex_);
    return kept();
  }
  int rejected() const {
    std::lock_guard lock(mutex_);
    return rejected_;
  }
  bool persistence_failed() const { return failed_; }

 private:
  // Any failed write marks the run so end_run reports OUTPUT_PERSISTENCE_ERROR, and stops the
  // executor early.
  void failed() {
    failed_ = true;
    stop_.request_stop();
  }

  RunEngine& engine_;
  const std::string id_;
  const std::filesystem::path screenshots_dir_;
  std::stop_source stop_;
  // events_ and failed_ are atomics; kept_ and rejected_ are read and changed under mutex_.
  std::atomic<std::size_t> events_{0};
  std::atomic<bool> failed_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> kept_;
  int rejected_ = 0;
};

// Every frame the writer commits is forwarded to options_.publish when that is set. All
// kMaxConcurrentRunsLimit workers start here, and max_concurrent_ decides how many may run at
// once, so a raised setting needs no new threads.
RunEngine::RunEngine(store::Database& db, const RunKindRegistry& kinds, RunEngineOptions options)
    : db_(db), kinds_(kinds), options_(std::move(options)),
      writer_(db, [this](const std::string& id, std::int64_t sequence, std::string frame) {
        if (options_.publish) options_.publish(id, sequence, std::move(frame));
      }) {
  max_concurrent_ = max_concurrent();
  for (int i = 0; i < kMaxConcurrentRunsLimit; ++i) workers_.emplace_back([this] { worker(); });
}

RunEngine::~RunEngine() { stop(); }

// A second call after the workers are joined returns at once. Running runs get a stop request, and
// end_run then sees stopping_ and records them as interrupted. Queued runs stay in queue_, because
// workers return on stopping_ before popping.
void RunEngine::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && workers_.empty()) return;
    stopping_ = true;
    for (auto& [id, active] : active_)
      if (active.running) active.stop.request_stop();
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
  workers_.clear();
}

// If the settings reader throws, one run at a time is allowed.
int RunEngine::max_concurrent() const {
  try {
    return automation_setting(options_.settings ? options_.settings() : Json::object(), "maxConcurrentRuns", 1, 1,
                              kMaxConcurrentRunsLimit);
  } catch (const std::exception&) {
    return 1;
  }
}

const RunKind& RunEngine::kind_of(std::string_view type) const {
  const RunKind* kind = kinds_.find(type);
  if (!kind) throw domain::rejected_fields({{"type", "is not a run type this installation can run"}});
  return *kind;
}

// The run row and its first frame (scheduled or queued, status pending) are stored in one write. A
// write that fails becomes an unavailable refusal; otherwise the run is returned as stored.
Json RunEngine::create(const RunKind& kind, const Json& input, std::optional<std::string> run_at,
                       const std::string& key) {
  const std::string id = new_uuid();
  const bool scheduled = run_at.has_value();
  NewRun row{id, kind.type, input, iso_time(options_.clock->now()), run_at, key};
  const std::string message = scheduled ? "Scheduled for " + *run_at + "." : "Waiting for a free run slot.";
  bool written = writer_.write({.run_id = id,
                                .apply = [&](store::Database& db, std::int64_t sequence,
                                             const std::string&) -> std::optional<Json> {
                                  insert_run(db, row);
                                  return progress_frame(id, sequence, row.created_at, scheduled ? "scheduled" : "queued",
                                                        "pending", message);
                                }});
  if (!written)
    throw Refusal(RefusalKind::unavailable, refusal_codes::run_not_stored, "The run could not be stored.");
  return load_run(db_, id);
}

Json RunEngine::start_run(std::string_view type, const Json& body, Finished on_finished) {
  const RunKind& kind = kind_of(type);
  // A kind without validate takes the body as is. Without single_flight_key the key is empty, and
  // no single-flight check applies.
  Json input = kind.validate ? kind.validate(body) : body;
  const std::string key = kind.single_flight_key ? kind.single_flight_key(input) : "";
  // Re-read at each start, so a settings change applies to the next run.
  max_concurrent_ = max_concurrent();
  std::string id;
  {
    // The key is held from before the run exists, so two requests at once cannot both create one.
    std::lock_guard lock(mutex_);
    if (stopping_) throw Refusal(RefusalKind::unavailable, refusal_codes::conflict, "TullyForge is shutting down.");
    if (!key.empty())
      if (auto holder = flights_.find(flight_of(type, key)); holder != flights_.end())
        throw live_run_conflict(type, key, holder->second);
    // A placeholder id holds the key until the real id exists.
    id = "creating:" + new_uuid();
    if (!key.empty()) flights_[flight_of(type, key)] = id;
  }
  Json record;
  try {
    record = create(kind, input, std::nullopt, key);
  } catch (...) {
    std::lock_guard lock(mutex_);
    if (!key.empty()) flights_.erase(flight_of(type, key));
    throw;
  }
  const std::string run_id = record.at("id").get<std::string>();
  {
    std::lock_guard lock(mutex_);
    // The key now names the real run; the run gets its entry and waiter, then joins the tail of
    // the queue with no late message.
    if (!key.empty()) flights_[flight_of(type, key)] = run_id;
    Active& active = active_[run_id];
    active.type = kind.type;
    active.flight_key = key;
    if (on_finished) active.waiters.push_back(std::move(on_finished));
    queue_.push_back({run_id, kind.type, input, "", false});
  }
  wake_.notify_all();
  return record;
}

Json RunEngine::schedule_run(std::string_view type, const Json& body) {
  const RunKind& kind = kind_of(type);
  if (!body.is_object()) throw domain::rejected_fields({{"runAt", "is required"}});
  // runAt is removed before validation and stored back as schedule.runAt afterwards. The pending
  // limit is counted in the database, not the queue.
  const std::string run_at = read_schedule_time(body.contains("runAt") ? body["runAt"] : Json(), options_.clock->now());
  Json rest = body;
  rest.erase("runAt");
  Json input = kind.validate ? kind.validate(rest) : rest;
  if (static_cast<std::size_t>(pending_schedule_count(db_)) >= kMaxPendingSchedules)
    throw Refusal(RefusalKind::conflict, refusal_codes::conflict,
                  "Too many runs are scheduled; cancel one before scheduling another.");
  // The key is only stored with the row; it is claimed in flights_ when enqueue_schedule fires the
  // run.
  const std::string key = kind.single_flight_key ? kind.single_flight_key(input) : "";
  input["schedule"] = {{"runAt", run_at}};
  // The run is stored but not queued; schedules_changed is called to report the new schedule.
  Json record = create(kind, input, run_at, key);
  if (options_.schedules_changed) options_.schedules_changed();
  return record;
}

// Throwing ChangeRefused aborts the whole change, so neither the reward nor the frame is written,
// and write reports false.
bool RunEngine::write_terminal(const std::string& id, const Terminal& terminal,
                               std::function<Json(std::int64_t, const std::string&)> frame, bool reward) {
  return writer_.write({.run_id = id,
                        .apply = [&](store::Database& db, std::int64_t sequence,
                                     const std::string& now) -> std::optional<Json> {
                          if (!finish_run(db, id, terminal, now)) throw ChangeRefused{};
                          // The reward is part of the terminal update: both or neither.
                          if (reward) domain::record_action(db, domain::ActionKind::automation_run_completed);
                          return frame(sequence, now);
                        },
                        .ends_run = true});
}

bool RunEngine::write_error(const std::string& id, const std::string& code, const std::string& message,
                            const Json& details, std::optional<int> exit_code, bool timed_out, bool aborted,
                            Json output) {
  // The same error object goes into the row and the error frame; errors never record a reward.
  Json error = run_error(code, message, details);
  Terminal terminal{.status = "error", .output = std::move(output), .error = error, .exit_code = exit_code,
                    .timed_out = timed_out, .aborted = aborted};
  return write_terminal(
      id, terminal, [&](std::int64_t sequence, const std::string& now) { return error_frame(id, sequence, now, error); },
      false);
}

bool RunEngine::write_cancelled(const std::string& id, const std::string& message) {
  // A cancel is aborted with code AUTOMATION_CANCELLED, and its event is a cancelled progress
  // frame.
  Terminal terminal{.status = "cancelled", .error = run_error("AUTOMATION_CANCELLED", message), .aborted = true};
  return write_terminal(
      id, terminal,
      [&](std::int64_t sequence, const std::string& now) {
        return progress_frame(id, sequence, now, "cancelled", "cancelled", message);
      },
      false);
}

// Takes the run's waiters and drops it from active_, releasing the single-flight key only if this
// run still holds it. run_ended and each waiter are then called outside the lock with the run as
// stored. If the run is no longer found, waiters get nothing; a waiter's exception is logged and
// the other waiters still run.
void RunEngine::finish(const std::string& id) {
  std::vector<Finished> waiters;
  {
    std::lock_guard lock(mutex_);
    if (auto it = active_.find(id); it != active_.end()) {
      waiters = std::move(it->second.waiters);
      if (auto flight = flights_.find(flight_of(it->second.type, it->second.flight_key));
          flight != flights_.end() && flight->second == id)
        flights_.erase(flight);
      active_.erase(it);
    }
  }
  if (options_.run_ended) options_.run_ended(id);
  auto record = db_.read([&] { return find_run(db_, id); });
  for (auto& waiter : waiters) {
    try {
      if (record) waiter(*record);
    } catch (const std::exception& e) {
      log_error(std::string("a run's waiter failed: ") + e.what());
    }
  }
}

// A running run gets a stop request and a waiter that fulfils a promise. The caller waits up to
// `wait` and receives the run as stored at that moment, which may still be live if the executor
// has not stopped yet.
Json RunEngine::cancel_run(std::string_view id_view, std::chrono::milliseconds wait) {
  const std::string id(id_view);
  const Json record = load_run(db_, id);
  if (!is_live_status(record.at("status").get<std::string>()))
    throw Refusal(RefusalKind::conflict, refusal_codes::conflict, "This run has already finished.");
  std::unique_lock lock(mutex_);
  if (auto it = active_.find(id); it != active_.end() && it->second.running) {
    auto ended = std::make_shared<std::promise<void>>();
    auto done = ended->get_future();
    it->second.cancel_requested = true;
    it->second.waiters.push_back([ended](const Json&) { ended->set_value(); });
    it->second.stop.request_stop();
    lock.unlock();
    done.wait_for(wait);
    return load_run(db_, id);
  }
  // Not started: taken out of the queue (or never in it, a schedule not yet due) and ended as cancelled.
  const bool tracked = std::erase_if(queue_, [&](const Queued& q) { return q.id == id; }) > 0 || active_.count(id) > 0;
  lock.unlock();
  // tracked is true only when the run was queued or has an entry in active_; only then is finish
  // called to release its key and waiters.
  const bool written = write_cancelled(id, kCancelledByUser);
  if (tracked) finish(id);
  // A failed write means the row changed in the meantime, so the status is read again.
  if (!written) {
    auto now = load_run(db_, id);
    if (is_live_status(now.at("status").get<std::string>())) return cancel_run(id, wait);  // it started meanwhile
    throw Refusal(RefusalKind::conflict, refusal_codes::conflict, "This run has already finished.");
  }
  if (options_.schedules_changed) options_.schedules_changed();
  return load_run(db_, id);
}

// Returns false when the run is not held in memory (already finished, or a schedule not yet
// queued); fn is then never called.
bool RunEngine::when_finished(const std::string& id, Finished fn) {
  std::lock_guard lock(mutex_);
  auto it = active_.find(id);
  if (it == active_.end()) return false;
  it->second.waiters.push_back(std::move(fn));
  return true;
}

bool RunEngine::is_active(const std::string& id) const {
  std::lock_guard lock(mutex_);
  return active_.count(id) > 0;
}

std::optional<std::string> RunEngine::holder_of(const std::string& type, const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = flights_.find(flight_of(type, key));
  if (it == flights_.end()) return std::nullopt;
  return it->second;
}

// Called when a schedule falls due. It returns false while stopping, when the run is already held,
// or when another run holds its key. late_message becomes the message of the run's start frame.
bool RunEngine::enqueue_schedule(const ScheduledRun& run, std::string late_message) {
  max_concurrent_ = max_concurrent();
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || active_.count(run.id)) return false;
    if (!run.flight_key.empty()) {
      auto [it, added] = flights_.emplace(flight_of(run.type, run.flight_key), run.id);
      if (!added) return false;
    }
    Active& active = active_[run.id];
    active.type = run.type;
    active.flight_key = run.flight_key;
    queue_.push_back({run.id, run.type, run.input, std::move(late_message), true});
  }
  wake_.notify_all();
  return true;
}

// Only a schedule not held in memory is ended here, as cancelled with `message`; a queued or
// running one is left alone and false is returned.
bool RunEngine::end_schedule(const std::string& id, const std::string& message) {
  {
    std::lock_guard lock(mutex_);
    if (active_.count(id)) return false;
  }
  return write_cancelled(id, message);
}

// Each worker sleeps until stopping, or until there is queued work and fewer than max_concurrent_
// runs are going. execute runs outside the lock. A throw from it is logged and finish is still
// called; errors from after_run are logged without stopping the worker.
void RunEngine::worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || (!queue_.empty() && running_ < max_concurrent_); });
    if (stopping_) return;
    Queued run = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    active_[run.id].running = true;
    lock.unlock();
    try {
      execute(run);
    } catch (const std::exception& e) {
      log_error(std::string("a run failed outside its executor: ") + e.what());
      finish(run.id);
    }
    max_concurrent_ = max_concurrent();
    if (options_.after_run) {
      try {
        options_.after_run();
      } catch (const std::exception& e) {
        log_error(std::string("the work after a run failed: ") + e.what());
      }
    }
    lock.lock();
    --running_;
    // A freed slot, or a changed max_concurrent_, may let another waiting worker start.
    wake_.notify_all();
  }
}

void RunEngine::execute(const Queued& run) {
  const RunKind* kind = kinds_.find(run.type);
  if (run.scheduled && kind && kind->validate) {
    // A schedule is checked again when it fires: what was ready when it was made (the runtime, a portal) may not be.
    try {
      Json body = run.input;
      body.erase("schedule");
      kind->validate(body);
    } catch (const Refusal& refusal) {
      write_error(run.id, "AUTOMATION_RUNTIME_ERROR", refusal.what(),
                  refusal.details.is_object() ? refusal.details : Json::object());
      return finish(run.id);
    }
  }
  const bool started = writer_.write({.run_id = run.id,
                                      .apply = [&](store::Database& db, std::int64_t sequence,
                                                   const std::string& now) -> std::optional<Json> {
                                        // mark_running refusing the update (the run was cancelled
                                        // or ended in the meantime) aborts the change, so started
                                        // is false.
                                        if (!mark_running(db, run.id, now)) throw ChangeRefused{};
                                        return progress_frame(run.id, sequence, now, "start", "running",
                                                              run.late_message);
                                      }});
  if (!started) return finish(run.id);  // cancelled or ended before its turn
  // A kind that is unknown when the run fires is caught only after the run is marked running, so
  // it ends as an error instead of staying pending.
  if (!kind) {
    write_error(run.id, "AUTOMATION_RUNTIME_ERROR", "No executor is registered for runs of type " + run.type + ".");
    return finish(run.id);
  }

  // If the settings reader throws, settings stay empty and the default timeout of 90 seconds
  // applies.
  Json settings = Json::object();
  try {
    if (options_.settings) settings = options_.settings();
  } catch (const std::exception&) {
  }
  const int timeout_seconds = automation_setting(settings, "defaultTimeout", kDefaultTimeoutSeconds, 1, 120);
  const auto run_dir = options_.runs_dir / run.id;
  std::error_code ec;
  // The screenshots folder is created together with the run folder; a failure ends the run before
  // any executor starts.
  std::filesystem::create_directories(run_dir / "screenshots", ec);
  if (ec) {
    write_error(run.id, "AUTOMATION_RUNTIME_ERROR", "The run's folder could not be created: " + ec.message() + ".");
    return finish(run.id);
  }

  std::stop_source stop;
  {
    std::lock_guard lock(mutex_);
    // Copying the stop source from active_ shares its state, so cancel_run and stop reach this
    // run's token.
    stop = active_[run.id].stop;
  }
  Reporter reporter(*this, run.id, run_dir / "screenshots", stop);
  // The job's deadline uses the wall clock, while the watchdog below measures the same number of
  // seconds on the steady clock.
  RunJob job{.run_id = run.id, .type = run.type, .input = run.input, .settings = settings, .run_dir = run_dir,
             .deadline = std::chrono::system_clock::now() + std::chrono::seconds(timeout_seconds),
             .memory_limit_mb = options_.memory_limit_mb};

  // The whole run's time limit: past it the executor is asked to stop, like a cancel, and the run times out.
  std::atomic<bool> timed_out{false};
  std::jthread deadline([&, limit = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds)](
                            std::stop_token ended) {
    // The condition is never notified, so wait_until returns either at the limit or when the
    // jthread's own stop is requested after the executor returns. Only reaching the limit sets
    // timed_out and stops the run.
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_until(lock, ended, limit, [] { return false; });
    if (!ended.stop_requested()) {
      timed_out = true;
      stop.request_stop();
    }
  });

  RunOutcome outcome;
  std::optional<std::string> crash;
  try {
    // Executor faults, including a kind that makes no executor, are caught into crash, so the run
    // still receives a terminal.
    auto executor = kind->make_executor();
    if (!executor) throw std::runtime_error("the run kind made no executor");
    outcome = executor->run(job, reporter, stop.get_token());
  } catch (const std::exception& e) {
    crash = e.what();
  } catch (...) {
    crash = "an unknown fault";
  }
  // The watchdog is stopped and joined before end_run reads timed_out.
  deadline.request_stop();
  deadline.join();
  end_run(run.id, *kind, outcome, reporter, run_dir, timed_out, timeout_seconds, crash);
  finish(run.id);
}

// One terminal is chosen in this order: shutdown as interrupted, a user cancel, a failed event
// write, a timeout (watchdog or executor), a crash, an executor-reported error, and finally the
// executor's result. So a run that was cancelled and also timed out ends as cancelled.
void RunEngine::end_run(const std::string& id, const RunKind&, const RunOutcome& outcome, Reporter& reporter,
                        const std::filesystem::path& run_dir, bool timed_out, int timeout_seconds,
                        const std::optional<std::string>& crash) {
  bool cancelled = false, stopping = false;
  {
    std::lock_guard lock(mutex_);
    // finish runs only after end_run, so the run's entry is still present here.
    cancelled = active_[id].cancel_requested;
    stopping = stopping_;
  }
  const Json screenshots = reporter.kept_locked();
  bool written = false;
  if (stopping) {
    written = write_error(id, "AUTOMATION_RUNTIME_ERROR", kInterrupted, {{"reason", "interrupted"}},
                          outcome.exit_code, false, true);
  } else if (cancelled) {
    written = write_cancelled(id, kCancelledByUser);
  } else if (reporter.persistence_failed()) {
    written = write_error(id, "OUTPUT_PERSISTENCE_ERROR", "The run's events could not be stored.", Json::object(),
                          outcome.exit_code);
  } else if (timed_out || outcome.timed_out) {
    written = write_error(id, "AUTOMATION_TIMEOUT",
                          "The run took longer than its time limit of " + std::to_string(timeout_seconds) +
                              " seconds.",
                          {{"timeoutSeconds", timeout_seconds}}, outcome.exit_code, true);
  } else if (crash) {
    written = write_error(id, "AUTOMATION_RUNTIME_ERROR",
                          "The run stopped on an internal fault: " + clean_text(*crash, 300).value_or("unknown") + ".");
  } else if (outcome.errored) {
    written = write_error(id, outcome.error_code, outcome.error_message, outcome.error_details, outcome.exit_code,
                          false, false, outcome.output.is_object() ? outcome.output : Json(nullptr));
  } else {
    // On the result path, output gains screenshots and artifacts, then clean_result's members
    // overwrite those of output. result's success decides both the status and whether the reward
    // is recorded.
    Json output = outcome.output.is_object() ? outcome.output : Json::object();
    output["screenshots"] = screenshots;
    output["artifacts"] = artifacts_of(outcome, screenshots, run_dir);
    const Json result = clean_result(output);
    output.update(result);
    if (int rejected = reporter.rejected(); rejected > 0) {
      if (!output["warnings"].is_array()) output["warnings"] = Json::array();
      output["warnings"].push_back(std::to_string(rejected) +
                                   " reported screenshot(s) were not kept: not a PNG file of the run within 10 MB.");
    }
    const bool success = result.at("success").get<bool>();
    Terminal terminal{.status = success ? "success" : "error", .output = output, .error = result.at("error"),
                      .exit_code = outcome.exit_code, .steps = static_cast<int>(result.at("steps").size()),
                      .screenshots = screenshots};
    written = write_terminal(
        id, terminal,
        [&](std::int64_t sequence, const std::string& now) { return result_frame(id, sequence, now, result); },
        success);
  }
  // If the chosen terminal could not be written, one more attempt records a persistence error in
  // its place.
  if (!written)
    write_error(id, "OUTPUT_PERSISTENCE_ERROR", "The run's result could not be stored.", Json::object(),
                outcome.exit_code);
}

}  // namespace tully::runs
