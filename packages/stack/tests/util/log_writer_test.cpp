// The log never makes a caller wait and never grows without bound: with a sink nobody reads, the oldest lines are
// dropped and counted, and the count is written once the sink drains.
#include "util/log_writer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <csignal>
#include <regex>
#include <sstream>
#include <thread>

#include "util/log.hpp"

namespace tully::testing {
namespace {

std::string line_number(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "line %06d ", i);
  return text;
}

struct LogLines {
  int written = 0;  // numbered lines
  int dropped = 0;  // the sum of the "N log lines dropped" reports
  int reports = 0;
  int last = -1;    // the last numbered line
  bool in_order = true;
};

// Lines are "<prefix>NNNNNN …" (after `<time> <level> ` when logged through log_error) or drop reports. The writer
// reports once each time the sink takes lines again after it had to drop some.
LogLines read_lines(const std::string& text, const std::string& prefix) {
  static const std::regex dropped_line(R"(^\S+ error (\d+) log lines dropped$)");
  LogLines result;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_match(line, match, dropped_line)) {
      ++result.reports;
      result.dropped += std::stoi(match[1]);
      continue;
    }
    auto at = line.find(prefix);
    if (at == std::string::npos) continue;
    int number = std::stoi(line.substr(at + prefix.size(), 6));
    result.in_order = result.in_order && number > result.last;
    result.last = number;
    ++result.written;
  }
  return result;
}

// Reads a pipe to its end on a thread of its own.
class Drain {
 public:
  explicit Drain(int fd) : thread_([this, fd] {
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text_.append(buffer, static_cast<size_t>(n));
  }) {}
  std::string finish() {
    thread_.join();
    return text_;
  }

 private:
  std::string text_;
  std::thread thread_;
};

TEST(LogWriter, KeepsAtMostItsLimitForAStalledSinkAndCountsWhatItDropped) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::fcntl(pipe_fds[1], F_SETPIPE_SZ, 4096);
  constexpr std::size_t kLimit = 64 << 10;
  constexpr int kLines = 20000;
  const std::string padding(90, 'x');
  std::string text;
  {
    LogWriter writer(pipe_fds[1], kLimit);
    for (int i = 0; i < kLines; ++i) {
      writer.append(line_number(i) + padding + "\n");  // returns at once although nobody reads the pipe
      ASSERT_LE(writer.pending_bytes(), kLimit);
    }
    EXPECT_FALSE(writer.flush(std::chrono::milliseconds(50))) << "the sink is stalled";

    Drain drain(pipe_fds[0]);
    EXPECT_TRUE(writer.flush(std::chrono::seconds(60)));
    EXPECT_EQ(writer.dropped_lines(), 0u);
    ::close(pipe_fds[1]);
    text = drain.finish();
  }
  ::close(pipe_fds[0]);

  auto lines = read_lines(text, "line ");
  EXPECT_GE(lines.reports, 1);
  EXPECT_EQ(lines.written + lines.dropped, kLines) << "every line is written or counted";
  EXPECT_TRUE(lines.in_order);
  EXPECT_EQ(lines.last, kLines - 1) << "the newest lines are kept";
}

constexpr const char* kChildVariable = "TULLY_LOG_CHILD";
constexpr int kReportFd = 3;

// Child mode: standard error is a pipe nobody reads yet. Errors are logged as a failing request would log them.
TEST(LogChild, LogsErrorsIntoAStalledStandardError) {
  if (!std::getenv(kChildVariable)) GTEST_SKIP() << "runs only as the log test's child";
  for (int i = 0; i < 20000; ++i) log_error(line_number(i) + std::string(150, 'e'));
  (void)!::write(kReportFd, "logged\n", 7);
  bool flushed = log_flush(std::chrono::seconds(60));
  (void)!::write(kReportFd, flushed ? "flushed\n" : "stalled\n", 8);
}

// The next line the child reports, waiting at most `seconds`.
std::string read_report(int fd, int seconds) {
  std::string line;
  char c;
  pollfd poller{fd, POLLIN, 0};
  while (::poll(&poller, 1, seconds * 1000) > 0 && ::read(fd, &c, 1) == 1) {
    if (c == '\n') return line;
    line.push_back(c);
  }
  return line.empty() ? "(nothing)" : line;
}

TEST(Log, ErrorsNeverWaitForAStalledStandardError) {
  int err[2], report[2];
  ASSERT_EQ(::pipe(err), 0);
  ASSERT_EQ(::pipe(report), 0);
  ::setenv(kChildVariable, "1", 1);  // before forking: only async-signal-safe calls between fork and exec
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int reporting = ::dup(report[1]);
    ::dup2(err[1], STDERR_FILENO);
    ::dup2(reporting, kReportFd);
    for (int fd : {err[0], err[1], report[0], report[1], reporting})
      if (fd != kReportFd && fd != STDERR_FILENO) ::close(fd);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::execl("/proc/self/exe", "log-child", "--gtest_filter=LogChild.*", nullptr);
    ::_exit(127);
  }
  ::unsetenv(kChildVariable);
  ::close(err[1]);
  ::close(report[1]);

  // 3.5 MB of errors against a 64 KiB pipe: each call returns without waiting for the reader.
  auto logged = read_report(report[0], 60);
  EXPECT_EQ(logged, "logged");
  if (logged != "logged") ::kill(child, SIGKILL);
  Drain drain(err[0]);
  EXPECT_EQ(read_report(report[0], 60), "flushed");
  int status = 0;
  ::waitpid(child, &status, 0);
  std::string text = drain.finish();
  ::close(err[0]);
  ::close(report[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  auto lines = read_lines(text, " error line ");
  EXPECT_GE(lines.reports, 1);
  EXPECT_EQ(lines.written + lines.dropped, 20000) << "every line is written or counted";
  EXPECT_TRUE(lines.in_order);
  EXPECT_EQ(lines.last, 19999) << "the newest lines are kept";
}

}  // namespace
}  // namespace tully::testing
