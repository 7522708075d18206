// The one writer of run records and events. Every change of a run (creation, start, progress, screenshots, the
// terminal update) goes through it: a change updates the record and appends its event in the same transaction, the
// writer numbers the events of each run 0, 1, 2, … and publishes them after the commit, in that order. Changes are
// committed in small groups a couple of milliseconds apart, so a run sending a thousand events a second costs a
// few hundred commits, not a thousand.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "store/database.hpp"

namespace tully::runs {

using Json = nlohmann::json;

// Thrown by a change that no longer applies (e.g. a start of a run that was cancelled meanwhile).
struct ChangeRefused {};

class RunWriter {
 public:
  struct Change {
    std::string run_id;
    // Runs inside the group's transaction (in a savepoint of its own, so one failing change spoils no other).
    // Answers the event to append, built with the given sequence and time, or nothing.
    std::function<std::optional<Json>(store::Database&, std::int64_t sequence, const std::string& now)> apply;
    std::function<void(bool written)> done;  // after the commit and the publication; on the writer's thread
    bool ends_run = false;   // the run's last event: its counter is forgotten
    bool droppable = false;  // a progress report, refused when the queue is full
  };
  // Called after the commit, in sequence order per run; the frame is the stored text.
  using Publish = std::function<void(const std::string& run_id, std::int64_t sequence, std::string frame)>;

  static constexpr std::size_t kQueueLimit = 50'000;

  RunWriter(store::Database& db, Publish publish);
  ~RunWriter();  // writes what is queued, then stops
  RunWriter(const RunWriter&) = delete;
  RunWriter& operator=(const RunWriter&) = delete;

  // Queues a change; false when a droppable change met a full queue.
  bool submit(Change change);
  // Queues a change and waits until it is written; false when it was refused or could not be stored.
  bool write(Change change);

 private:
  void loop();
  void write_group(std::deque<Change>& group);

  store::Database& db_;
  Publish publish_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Change> queue_;
  bool stopping_ = false;
  std::map<std::string, std::int64_t> next_sequence_;  // writer thread only
  std::thread thread_;
};

}  // namespace tully::runs
