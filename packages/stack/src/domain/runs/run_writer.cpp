/*
 * A single background thread owns every database write of runs. Callers push changes into a queue
 * shared under mutex_. The thread takes groups of up to kGroupLimit changes and applies them in
 * one transaction, each change in its own savepoint, numbering each run's events from
 * next_sequence_, a map only this thread touches. After the commit it publishes the stored frames
 * and calls each change's done callback in queue order. write() wraps submit() with a promise so
 * the caller blocks until its change has gone through that path.
 */
#include "domain/runs/run_writer.hpp"

#include <future>

#include "domain/runs/run_events.hpp"
#include "domain/runs/run_store.hpp"
#include "util/log.hpp"
#include "util/time.hpp"

namespace tully::runs {
namespace {

// How long the writer gathers changes before committing them together, and how many at most.
constexpr auto kGroupWindow = std::chrono::milliseconds(2);
// The cap on one group's size, and the queue length that ends the gathering wait in loop() early.
constexpr std::size_t kGroupLimit = 1024;

// The outcome of one change in a group; sequence stays -1 and frame empty when the change appended
// no event.
struct Written {
  std::int64_t sequence = -1;
  std::string frame;  // empty: the change appended no event
  bool ok = false;
};

}  // namespace

// thread_ is declared last, so db_, publish_, the mutex and the queue are all constructed before
// loop() starts on the new thread.
RunWriter::RunWriter(store::Database& db, Publish publish)
    : db_(db), publish_(std::move(publish)), thread_([this] { loop(); }) {}

// stopping_ is set under the lock so loop() cannot miss it between its check and its wait; loop()
// still drains the queue before returning, so join() waits for every queued change.
RunWriter::~RunWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool RunWriter::submit(Change change) {
  {
    std::lock_guard lock(mutex_);
    // Only droppable changes are refused, so non-droppable ones can push the queue past
    // kQueueLimit.
    if (change.droppable && queue_.size() >= kQueueLimit) return false;
    queue_.push_back(std::move(change));
  }
  wake_.notify_one();
  return true;
}

bool RunWriter::write(Change change) {
  // The promise is held by a shared_ptr because std::function needs a copyable callable and a
  // promise can only be moved.
  auto written = std::make_shared<std::promise<bool>>();
  auto result = written->get_future();
  auto done = std::move(change.done);
  // The caller's own done runs before the promise is set, so write() returns only after that
  // callback has finished.
  change.done = [written, done = std::move(done)](bool ok) {
    if (done) done(ok);
    written->set_value(ok);
  };
  // Forced non-droppable so submit() always queues it and the future is always fulfilled.
  change.droppable = false;
  submit(std::move(change));
  return result.get();
}

void RunWriter::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping with nothing left
    // Lingers up to kGroupWindow to gather more changes, unless stopping or the queue already
    // holds a full group; at a thousand events a second, each group takes about two milliseconds'
    // worth.
    if (!stopping_) wake_.wait_for(lock, kGroupWindow, [this] { return stopping_ || queue_.size() >= kGroupLimit; });
    std::deque<Change> group;
    while (!queue_.empty() && group.size() < kGroupLimit) {
      group.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    // The lock is released while writing so submitters are not held up by the transaction.
    lock.unlock();
    write_group(group);
    lock.lock();
  }
}

void RunWriter::write_group(std::deque<Change>& group) {
  std::vector<Written> results(group.size());
  const std::string now = iso_now();
  bool committed = false;
  try {
    db_.transaction([&] {
      for (std::size_t i = 0; i < group.size(); ++i) {
        auto& change = group[i];
        auto known = next_sequence_.find(change.run_id);
        // The cached counter saves one query per change; a run's first change in this writer reads
        // it from the database.
        const std::int64_t sequence = known != next_sequence_.end() ? known->second : next_sequence(db_, change.run_id);
        db_.exec("SAVEPOINT run_change");
        try {
          auto event = change.apply(db_, sequence, now);
          if (event) {
            results[i].frame = dump_json(*event);
            results[i].sequence = sequence;
            insert_event(db_, change.run_id, sequence, event->value("eventType", ""), results[i].frame, now);
            // The counter moves only after the event row is inserted, so a refused or failed
            // change leaves no gap in the numbering.
            next_sequence_[change.run_id] = sequence + 1;
          }
          db_.exec("RELEASE run_change");
          results[i].ok = true;
        } catch (const ChangeRefused&) {
          db_.exec("ROLLBACK TO run_change; RELEASE run_change");
        } catch (const std::exception& e) {
          db_.exec("ROLLBACK TO run_change; RELEASE run_change");
          log_error(std::string("a run change could not be stored: ") + e.what());
        }
      }
    });
    committed = true;
  } catch (const std::exception& e) {
    log_error(std::string("a group of run changes could not be committed: ") + e.what());
  }
  if (!committed) {
    next_sequence_.clear();  // counters may have moved past what was stored
    for (auto& change : group)
      if (change.done) change.done(false);
    return;
  }
  // Publication follows group order, which is the order the sequences were assigned, so each run's
  // frames go out in sequence order.
  for (std::size_t i = 0; i < group.size(); ++i) {
    auto& change = group[i];
    if (results[i].ok && !results[i].frame.empty()) publish_(change.run_id, results[i].sequence, results[i].frame);
    // Dropping a finished run's counter keeps the map from growing with every run ever written.
    if (change.ends_run && results[i].ok) next_sequence_.erase(change.run_id);
    if (change.done) change.done(results[i].ok);
  }
}

}  // namespace tully::runs
