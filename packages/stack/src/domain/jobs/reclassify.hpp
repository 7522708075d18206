// Reclassifies stored jobs after the taxonomy changed: from their stored text, in batches of one transaction each.
// Each job records the taxonomy version it was classified with, so a kill loses at most the batch in flight and the
// work resumes at the next start.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "store/database.hpp"

namespace tully::domain {

inline constexpr int kReclassifyBatch = 200;

// Reclassifies up to `limit` jobs whose version is not the current taxonomy's; answers how many.
int reclassify_batch(store::Database& db, int limit = kReclassifyBatch);

// The background worker: started with the stack, looks for a new taxonomy every `interval` and works through the
// catalogue batch by batch. Never blocks a request longer than one batch's transaction.
class ReclassifyWorker {
 public:
  explicit ReclassifyWorker(store::Database& db, std::chrono::milliseconds interval = std::chrono::seconds(2));
  ~ReclassifyWorker();
  ReclassifyWorker(const ReclassifyWorker&) = delete;
  ReclassifyWorker& operator=(const ReclassifyWorker&) = delete;

 private:
  void run();

  store::Database& db_;
  std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tully::domain
