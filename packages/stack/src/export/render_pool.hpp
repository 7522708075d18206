// The render pool: the threads that lay out and write documents (exports, reading checks, the layout step of
// scoring). It is separate from the network threads and from the worker pool for outbound calls, so a slow AI call
// never holds up an export and exports never starve the network. Its threads run at a lower scheduling priority and
// warm their fonts when they start. The queue is bounded: a job beyond it is refused, never silently dropped.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tully::exporter {

class RenderPool {
 public:
  // threads = 0: as many as the machine's cores minus one, at least one.
  explicit RenderPool(std::size_t threads = 0, std::size_t queue_limit = 256);
  ~RenderPool();  // stop()
  // Waits for the running jobs; jobs still queued are dropped unrun. Later posts are refused.
  void stop();
  RenderPool(const RenderPool&) = delete;
  RenderPool& operator=(const RenderPool&) = delete;

  // Queues a job; false when the queue is full or the pool is stopping. A job's exception is caught and logged.
  bool post(std::function<void()> job);

  std::size_t thread_count() const { return threads_.size(); }

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::size_t queue_limit_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tully::exporter
