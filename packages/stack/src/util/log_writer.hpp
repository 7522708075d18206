// The writer behind the log: lines are handed to one thread that writes them to a file descriptor, so no caller
// ever waits on the terminal or the pipe behind it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace tully {

// While lines keep coming the writer writes a batch, naps briefly and writes the next, so a busy server costs one
// write per batch and no wake-up per line; only a writer gone idle is woken. The lines waiting for the writer are
// capped at pending_limit bytes: when the sink stalls (a pipe nobody reads), the oldest are dropped and counted, and
// the writer reports them in one "N log lines dropped" line once it can write again.
class LogWriter {
 public:
  LogWriter(int fd, std::size_t pending_limit);
  ~LogWriter();  // writes what is pending first, so the sink must drain eventually
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  void append(std::string line);  // a whole line with its newline; never waits for the sink
  // Waits until every line appended so far is written, at most `limit`; false when the sink did not drain in time.
  bool flush(std::chrono::milliseconds limit);

  std::size_t pending_bytes() const;  // lines waiting, not counting the batch being written
  std::size_t dropped_lines() const;  // dropped and not yet reported

 private:
  void run();
  void write_all(const std::string& text) const;

  const int fd_;
  const std::size_t pending_limit_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<std::string> pending_;
  std::size_t pending_bytes_ = 0;
  std::size_t dropped_ = 0;
  bool idle_ = false;  // the writer waits for a wake-up; the next line must send one
  bool writing_ = false;
  bool flush_wanted_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tully
