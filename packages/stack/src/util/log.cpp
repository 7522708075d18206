#include "util/log.hpp"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "util/time.hpp"

namespace tully {
namespace {

// Lines are handed to one writer thread, so a request never waits on the terminal or pipe behind standard error.
// While lines keep coming the writer writes a batch, naps briefly and writes the next, so a busy server costs one
// write per batch and no wake-up per line; only a writer gone idle is woken. A SIGKILL can lose the last few
// milliseconds of lines; a fatal start-up error is written by the caller before exiting, after flush().
class LogWriter {
 public:
  LogWriter() : thread_([this] { run(); }) {}
  ~LogWriter() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  void append(std::string line) {
    bool wake;
    {
      std::lock_guard lock(mutex_);
      pending_ += line;
      wake = idle_;
      idle_ = false;
    }
    if (wake) wake_.notify_one();
  }

  void flush() {
    std::unique_lock lock(mutex_);
    flush_wanted_ = true;
    wake_.notify_one();
    drained_.wait(lock, [&] { return pending_.empty() && !writing_; });
  }

 private:
  static constexpr auto kBatchNap = std::chrono::milliseconds(5);

  void run() {
    std::string batch;
    std::unique_lock lock(mutex_);
    while (true) {
      if (pending_.empty()) {
        if (stopping_) return;
        idle_ = true;
        flush_wanted_ = false;  // nothing left to flush
        wake_.wait(lock, [&] { return stopping_ || !idle_ || flush_wanted_; });
        continue;
      }
      batch.swap(pending_);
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

  static void write_all(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
      if (n <= 0) return;  // nowhere to log to: drop the lines rather than block requests
      done += static_cast<size_t>(n);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::string pending_;
  bool idle_ = false;  // the writer waits for a wake-up; the next line must send one
  bool writing_ = false;
  bool flush_wanted_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

LogWriter& writer() {
  static LogWriter instance;
  return instance;
}

void write_line(std::string_view level, std::string_view message) {
  std::string line = iso_now();
  line.reserve(line.size() + level.size() + message.size() + 3);
  line += ' ';
  line += level;
  line += ' ';
  line += message;
  line += '\n';
  writer().append(std::move(line));
}

}  // namespace

void log_info(std::string_view message) { write_line("info", message); }

void log_error(std::string_view message) {
  write_line("error", message);
  writer().flush();  // errors are rare and often the last words before an exit
}

void log_flush() { writer().flush(); }

}  // namespace tully
