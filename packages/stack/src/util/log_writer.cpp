#include "util/log_writer.hpp"

#include <unistd.h>

#include <cerrno>

#include "util/time.hpp"

namespace tully {
namespace {

constexpr auto kBatchNap = std::chrono::milliseconds(5);

}  // namespace

LogWriter::LogWriter(int fd, std::size_t pending_limit)
    : fd_(fd), pending_limit_(pending_limit), thread_([this] { run(); }) {}

LogWriter::~LogWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void LogWriter::append(std::string line) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    // The oldest lines make room: the latest say most about what is going on now.
    while (!pending_.empty() && pending_bytes_ + line.size() > pending_limit_) {
      pending_bytes_ -= pending_.front().size();
      pending_.pop_front();
      ++dropped_;
    }
    if (line.size() > pending_limit_) {
      ++dropped_;
    } else {
      pending_bytes_ += line.size();
      pending_.push_back(std::move(line));
    }
    wake = idle_;
    idle_ = false;
  }
  if (wake) wake_.notify_one();
}

bool LogWriter::flush(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  flush_wanted_ = true;
  wake_.notify_one();
  return drained_.wait_for(lock, limit, [&] { return pending_.empty() && dropped_ == 0 && !writing_; });
}

std::size_t LogWriter::pending_bytes() const {
  std::lock_guard lock(mutex_);
  return pending_bytes_;
}

std::size_t LogWriter::dropped_lines() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void LogWriter::run() {
  std::string batch;
  std::unique_lock lock(mutex_);
  while (true) {
    if (pending_.empty() && dropped_ == 0) {
      if (stopping_) return;
      idle_ = true;
      flush_wanted_ = false;  // nothing left to flush
      wake_.wait(lock, [&] { return stopping_ || !idle_ || flush_wanted_; });
      continue;
    }
    if (dropped_ > 0) {
      // Where the dropped lines were: before the oldest line still pending.
      batch = iso_now() + " error " + std::to_string(dropped_) + " log lines dropped\n";
      dropped_ = 0;
    }
    batch.reserve(batch.size() + pending_bytes_);
    for (auto& line : pending_) batch += line;
    pending_.clear();
    pending_bytes_ = 0;
    flush_wanted_ = false;
    writing_ = true;
    lock.unlock();
    write_all(batch);
    batch.clear();
    lock.lock();
    writing_ = false;
    drained_.notify_all();
    // Gather the next batch unless someone waits for the lines or the process is ending.
    wake_.wait_for(lock, kBatchNap, [&] { return stopping_ || flush_wanted_; });
  }
}

void LogWriter::write_all(const std::string& text) const {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to log to: drop the lines rather than stop logging
    done += static_cast<size_t>(n);
  }
}

}  // namespace tully
