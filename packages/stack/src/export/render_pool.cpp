#include "export/render_pool.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <string>

#include "export/fonts.hpp"
#include "util/log.hpp"

namespace tully::exporter {

namespace {

constexpr int kNiceness = 10;  // below the network threads: a burst of exports never delays other requests

std::size_t default_threads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::max<std::size_t>(1, cores > 1 ? cores - 1 : 1);
}

}  // namespace

RenderPool::RenderPool(std::size_t threads, std::size_t queue_limit) : queue_limit_(queue_limit) {
  const std::size_t count = threads == 0 ? default_threads() : threads;
  for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { run(); });
}

RenderPool::~RenderPool() { stop(); }

void RenderPool::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  // `dropped` goes out of scope here: whatever the jobs held (a pending answer) is released after the threads end.
}

bool RenderPool::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || queue_.size() >= queue_limit_) return false;
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void RenderPool::run() {
  // Per-thread priority: on Linux each thread has its own nice value.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kNiceness);
  try {
    warm_fonts();
  } catch (const std::exception& e) {
    log_error(std::string("render pool: fonts could not be loaded: ") + e.what());
  }
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      job();
    } catch (const std::exception& e) {
      log_error(std::string("render pool: a job failed: ") + e.what());
    } catch (...) {
      log_error("render pool: a job failed");
    }
  }
}

}  // namespace tully::exporter
