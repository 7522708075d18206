/*
 * Starts the Node runner with a job on its standard input and drives it in one polling loop. The
 * loop writes the job, feeds standard output to OutputReader and standard error to StderrLog, and
 * watches for exit, cancellation, the deadline, a grace period after the result, and the memory
 * limit. However the loop ends, kill_run_processes clears the run's processes before the runner is
 * reaped and its remaining output is read, and the profile folder is removed. The outcome takes
 * precedence in this order: a stack-side end, then a reader fault, then a result, then a nonzero
 * exit code, then a missing result. kill_marked_processes ends runs known only by their ids.
 */
#include "automation/runner_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "automation/process_tree.hpp"
#include "automation/runner_messages.hpp"
#include "automation/spawner.hpp"

namespace tully::automation {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Caps only the bytes written to runner.log. Tracking of the last line still sees every byte.
constexpr std::size_t kStderrLogCap = 256 * 1024;
// Bounds the kept line, so standard error written without any newline cannot grow memory without
// limit.
constexpr std::size_t kLastLineCap = 4096;
// Both the memory sampling interval and the longest poll wait, so cancellation, the deadline and
// the grace period are checked at least this often.
constexpr auto kSampleEvery = 250ms;
// A runner that sent its result gets this long to close its browser and exit before it is killed.
constexpr auto kExitGrace = 3s;

struct Pipe {
  int read = -1, write = -1;
};

// Both ends are close-on-exec. A failure throws before anything is started.
Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  return {fds[0], fds[1]};
}

// Resets to -1 so a second call does nothing; the loop treats a negative descriptor as closed.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Lets read_available and the write to standard input return on EAGAIN instead of stalling the
// loop.
void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Builds a fresh environment rather than inheriting the stack's. It holds PATH (a fixed fallback
// when unset or empty), HOME set to the per-run profile, and TULLY_RUN_ID, the marker that
// marked_processes looks for in /proc to find the run's processes.
std::vector<std::string> runner_environment(const std::string& run_id, const fs::path& profile,
                                            const RunnerCommand& command) {
  const char* path = std::getenv("PATH");
  std::vector<std::string> env{
      "PATH=" + std::string(path && *path ? path : "/usr/local/bin:/usr/bin:/bin"),
      "HOME=" + profile.string(),
      "TULLY_RUN_ID=" + run_id,
  };
  // A visible browser needs the display; a headless one gets nothing more from the stack's environment.
  if (!command.compile_cache_dir.empty()) env.push_back("NODE_COMPILE_CACHE=" + command.compile_cache_dir.string());
  if (!command.headless) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "XAUTHORITY"})
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

// Standard error goes to a capped log file; the last line is kept for a crash message.
class StderrLog {
 public:
  // O_NOFOLLOW refuses to open the log through a symlink. If the open fails, fd_ stays -1 and
  // append only tracks the last line.
  explicit StderrLog(const fs::path& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600)) {}
  ~StderrLog() {
    int fd = fd_;
    close_fd(fd);
  }

  void append(const char* data, std::size_t size) {
    // Writes up to the cap and no further: with 10 bytes left, a 100-byte chunk writes 10 and then
    // the note. After that, written_ blocks every further write, so the note appears once.
    if (fd_ >= 0 && written_ < kStderrLogCap) {
      std::size_t take = std::min(size, kStderrLogCap - written_);
      if (::write(fd_, data, take) > 0) written_ += take;
      if (written_ >= kStderrLogCap) {
        static constexpr char kNote[] = "\n[log capped at 256 KB]\n";
        [[maybe_unused]] auto ignored = ::write(fd_, kNote, sizeof kNote - 1);
      }
    }
    // A line split across chunks builds up in current_ until its newline arrives. Blank lines
    // never replace last_.
    for (std::size_t i = 0; i < size; ++i) {
      if (data[i] == '\n') {
        if (!is_blank(current_)) last_ = current_;
        current_.clear();
      } else if (current_.size() < kLastLineCap) {
        current_ += data[i];
      }
    }
  }

  // An unfinished, non-blank last line, such as a crash message without a trailing newline, takes
  // precedence over the last complete line.
  std::string last_line() const { return is_blank(current_) ? last_ : current_; }

 private:
  static bool is_blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c <= ' '; });
  }
  int fd_;
  std::size_t written_ = 0;
  std::string current_, last_;
};

// Why the run ended early, with the code, message and details that are copied into RunnerExit.
struct Fault {
  RunnerExit::Reason reason;
  std::string code, message;
  Json details = Json::object();
};

// Reads the runner's standard output line by line and enforces the protocol.
class OutputReader {
 public:
  // Keeps references, so the limits and the handler must outlive the reader; run_runner holds both
  // for the reader's whole life.
  OutputReader(const RunnerLimits& limits, const RunnerMessageHandler& on_message)
      : limits_(limits), on_message_(on_message) {}

  // Returns false once the run must end (a fault); `fault()` says why.
  bool feed(const char* data, std::size_t size) {
    while (size > 0 && !fault_) {
      const char* newline = static_cast<const char*>(std::memchr(data, '\n', size));
      std::size_t take = newline ? static_cast<std::size_t>(newline - data) : size;
      // The length is checked before appending, whether or not a newline follows. With
      // max_line_bytes 1000, a 900-byte buffer plus 200 more bytes faults at once. Only the first
      // 80 new bytes are added, for the excerpt.
      if (buffer_.size() + take > limits_.max_line_bytes) {
        buffer_.append(data, std::min<std::size_t>(take, 80));
        protocol_fault(lines_ + 1, "line_too_long", "Runner output line " + std::to_string(lines_ + 1) +
                                                        " is longer than " + std::to_string(limits_.max_line_bytes) +
                                                        " bytes: \"" + sanitised_excerpt(buffer_) + "\".");
        break;
      }
      buffer_.append(data, take);
      if (!newline) break;
      take_line();
      data += take + 1;
      size -= take + 1;
    }
    return !fault_;
  }

  // The stream ended: a last line without its newline still counts.
  void finish() {
    // Skipped after a fault, so a partial line after a broken one is never judged.
    if (!fault_ && !buffer_.empty()) take_line();
  }

  const std::optional<Fault>& fault() const { return fault_; }
  const std::optional<Json>& result() const { return result_; }

 private:
  void protocol_fault(std::size_t number, std::string rule, std::string message) {
    fault_ = Fault{RunnerExit::Reason::protocol_error, "SCRIPT_PROTOCOL_ERROR", std::move(message),
                   {{"line", number}, {"rule", std::move(rule)}}};
  }

  // Order matters here. The line and byte limits come before parsing, and once a result is held,
  // any further line faults, even a valid one: a second result reports second_result and anything
  // else after_result.
  void take_line() {
    std::string line;
    line.swap(buffer_);
    const std::size_t number = ++lines_;
    const std::string label = "Runner output line " + std::to_string(number);
    if (number > limits_.max_lines) {
      return protocol_fault(number, "too_many_lines", "The runner wrote more than " +
                                                          std::to_string(limits_.max_lines) +
                                                          " lines, the limit of one run.");
    }
    // The +1 counts the stripped newline, and a final line without one is counted the same way.
    bytes_ += line.size() + 1;
    if (bytes_ > limits_.max_bytes) {
      return protocol_fault(number, "too_many_bytes", "The runner wrote more than " +
                                                          std::to_string(limits_.max_bytes) +
                                                          " bytes, the limit of one run.");
    }
    auto checked = check_runner_line(line, number);
    if (result_) {
      auto* message = std::get_if<RunnerMessage>(&checked);
      bool second = message && message->type == "result";
      return protocol_fault(number, second ? "second_result" : "after_result",
                            label + (second ? " is a second result." : " comes after the result."));
    }
    if (auto* fault = std::get_if<MessageFault>(&checked)) {
      if (fault->protocol) return protocol_fault(number, fault->rule, fault->message);
      fault_ = Fault{RunnerExit::Reason::output_invalid, "SCRIPT_OUTPUT_INVALID", fault->message,
                     {{"line", number}, {"rule", fault->rule}}};
      return;
    }
    auto& message = std::get<RunnerMessage>(checked);
    // The result is stored, not handed to the handler. run_runner turns it into exit.result.
    if (message.type == "result") {
      result_ = std::move(message.body);
      return;
    }
    // A handler can end the run on purpose by throwing RunnerAbort, whose code and details pass
    // through unchanged. Any other exception becomes a generic runtime error that names the line.
    try {
      on_message_(message);
    } catch (const RunnerAbort& abort) {
      fault_ = Fault{RunnerExit::Reason::aborted, abort.code, abort.message, abort.details};
    } catch (const std::exception&) {
      fault_ = Fault{RunnerExit::Reason::aborted, "AUTOMATION_RUNTIME_ERROR",
                     "The run stopped: the stack could not handle " + label + "."};
    }
  }

  const RunnerLimits& limits_;
  const RunnerMessageHandler& on_message_;
  std::string buffer_;
  std::size_t lines_ = 0, bytes_ = 0;
  std::optional<Json> result_;
  std::optional<Fault> fault_;
};

// A signalled exit maps to 128 plus the signal number, so SIGKILL (9) gives 137.
int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 0;
}

// Reads what `fd` has now; returns false at its end or on an error other than "nothing yet".
template <typename Sink>
bool read_available(int fd, Sink&& sink) {
  // Drains until EAGAIN (returns true, still open), end of file, or an error (returns false, and
  // the caller closes the descriptor). A sink that returns false stops the draining but reports
  // the descriptor as still open.
  char chunk[16384];
  while (true) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got > 0) {
      if (!sink(chunk, static_cast<std::size_t>(got))) return true;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

}  // namespace

// The job must carry runId and runDir and is written to the runner as one JSON line. This throws
// only for a job without those members or a pipe failure; every other outcome, a failed start
// included, comes back in RunnerExit.
RunnerExit run_runner(const RunnerCommand& command, const Json& job, const RunnerLimits& limits,
                      const RunnerMessageHandler& on_message, std::stop_token cancel) {
  const std::string run_id = job.value("runId", "");
  const fs::path run_dir = job.value("runDir", "");
  if (run_id.empty() || run_dir.empty()) throw std::invalid_argument("the runner's job needs runId and runDir");

  const auto started = SteadyClock::now();
  RunnerExit exit;
  exit.stderr_log = run_dir / "runner.log";
  auto finish_figures = [&] {
    exit.execution_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started).count();
  };

  // A private HOME for the run with owner-only permissions. It is removed at the end whatever the
  // outcome.
  const fs::path profile = run_dir / "profile";
  std::error_code ignored;
  fs::create_directories(profile, ignored);
  fs::permissions(profile, fs::perms::owner_all, ignored);

  Pipe in = make_pipe(), out = make_pipe(), err = make_pipe();
  SpawnPlan plan{command.node, command.working_dir, {command.entry.string()},
                 runner_environment(run_id, profile, command), in.read, out.write, err.write};
  Spawned spawned = spawn_process(plan);
  // The parent closes the child's ends, so reading standard output and standard error reaches end
  // of file once the runner's side has closed them.
  close_fd(in.read);
  close_fd(out.write);
  close_fd(err.write);
  // A failed start reports 127 and names the failing step and its errno.
  if (spawned.pid < 0) {
    close_fd(in.write);
    close_fd(out.read);
    close_fd(err.read);
    exit.reason = RunnerExit::Reason::spawn_failed;
    exit.code = "AUTOMATION_RUNTIME_ERROR";
    exit.message = "Could not start the automation runner " + command.node.string() + " in " +
                   command.working_dir.string() + " (" + spawned.step + ": " + std::strerror(spawned.error) + ").";
    exit.exit_code = 127;
    fs::remove_all(profile, ignored);
    finish_figures();
    return exit;
  }
  const pid_t pid = spawned.pid;
  // All three parent ends are non-blocking, so one pipe never stalls the others.
  for (int fd : {in.write, out.read, err.read}) set_nonblocking(fd);

  // Partial writes advance input_written until the whole line has been sent.
  std::string pending_input = job.dump() + "\n";
  std::size_t input_written = 0;
  StderrLog log(exit.stderr_log);
  OutputReader reader(limits, on_message);
  std::optional<Fault> ended;  // why the stack ended the run, when it did
  std::optional<int> status;
  std::optional<SteadyClock::time_point> result_at;
  auto next_sample = started;
  const auto deadline = limits.deadline;

  auto read_stdout = [&] {
    if (out.read < 0) return;
    if (!read_available(out.read, [&](const char* data, std::size_t size) { return reader.feed(data, size); }))
      close_fd(out.read);
  };
  auto read_stderr = [&] {
    if (err.read < 0) return;
    if (!read_available(err.read, [&](const char* data, std::size_t size) {
          log.append(data, size);
          return true;
        }))
      close_fd(err.read);
  };

  // Each pass checks, in order: exit, cancellation, the deadline, the grace after a result, and
  // memory every 250 ms. Only then does it poll and move data. A reader fault also ends the loop.
  while (!ended && !reader.fault()) {
    // The grace clock starts on the first pass after the result is seen.
    if (!result_at && reader.result()) result_at = SteadyClock::now();
    int raw = 0;
    // Once the runner is reaped here, kill_run_processes is told its pid may already belong to
    // another process.
    if (::waitpid(pid, &raw, WNOHANG) == pid) {
      status = raw;
      break;
    }
    if (cancel.stop_requested()) {
      ended = Fault{RunnerExit::Reason::cancelled, "AUTOMATION_CANCELLED", "The run was cancelled."};
      break;
    }
    // The deadline is wall-clock time, while every other timing here uses the steady clock.
    if (std::chrono::system_clock::now() >= deadline) {
      ended = Fault{RunnerExit::Reason::timed_out, "AUTOMATION_TIMEOUT",
                    "The run did not finish within its time limit and was stopped."};
      break;
    }
    // Leaving without setting `ended` lets the result decide the outcome, even though the runner
    // is then killed.
    if (result_at && SteadyClock::now() - *result_at > kExitGrace) break;  // done; the kill below ends it
    if (SteadyClock::now() >= next_sample) {
      next_sample = SteadyClock::now() + kSampleEvery;
      // The limit applies to the proportional set size of the whole tree. With memory_limit_mb
      // 1024, the run stops above 1,073,741,824 bytes.
      if (tree_resident_bytes(pid) > limits.memory_limit_mb * 1024 * 1024) {
        ended = Fault{RunnerExit::Reason::memory_limit, "AUTOMATION_RUNTIME_ERROR",
                      "The run used more than " + std::to_string(limits.memory_limit_mb) +
                          " MB of memory and was stopped.",
                      {{"limitMb", limits.memory_limit_mb}}};
        break;
      }
    }

    std::vector<pollfd> fds;
    if (out.read >= 0) fds.push_back({out.read, POLLIN, 0});
    if (err.read >= 0) fds.push_back({err.read, POLLIN, 0});
    // Standard input is watched for writability only while job bytes remain.
    if (in.write >= 0 && input_written < pending_input.size()) fds.push_back({in.write, POLLOUT, 0});
    auto until_deadline = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::system_clock::now());
    // Waits at most 250 ms and never past the deadline. A deadline already past gives 0, a
    // non-blocking poll.
    auto wait = std::clamp<std::chrono::milliseconds>(until_deadline, 0ms, std::chrono::milliseconds(kSampleEvery));
    ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));

    if (in.write >= 0 && input_written < pending_input.size()) {
      ssize_t wrote = ::write(in.write, pending_input.data() + input_written, pending_input.size() - input_written);
      if (wrote > 0) input_written += static_cast<std::size_t>(wrote);
      else if (wrote < 0 && errno != EAGAIN && errno != EINTR) input_written = pending_input.size();  // it left
    }
    read_stdout();
    read_stderr();
  }

  // The runner's own output is all in the pipes once it exited: read it before judging the run.
  if (status) {
    // finish() then counts a final line without a newline, but only while standard output is still
    // open and no fault has been recorded.
    read_stdout();
    read_stderr();
    if (out.read >= 0 && !reader.fault()) reader.finish();
  }
  // Runs on every path, including a clean exit, because the browser may outlive the runner.
  kill_run_processes(pid, run_id, status.has_value());
  // When the loop broke without reaping (cancellation, timeout, memory, a fault or the end of the
  // grace period), the killed runner is waited for, blocking and retrying on EINTR.
  if (!status) {
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    status = raw;
    read_stderr();
  }
  // Standard output is read to its end only when nothing ended the run early; otherwise the rest
  // is ignored.
  if (out.read >= 0 && !ended && !reader.fault()) {
    read_stdout();
    if (!reader.fault()) reader.finish();
  }
  for (int* fd : {&in.write, &out.read, &err.read}) close_fd(*fd);
  fs::remove_all(profile, ignored);

  // Taken from the status in every outcome, so a killed run reports for example 137.
  exit.exit_code = exit_code_of(*status);
  exit.result = reader.result();
  finish_figures();
  // A stack-side end takes precedence over a reader fault, and both over a result.
  if (!ended && reader.fault()) ended = reader.fault();
  if (ended) {
    exit.reason = ended->reason;
    exit.code = ended->code;
    exit.message = ended->message;
    exit.details = ended->details;
  } else if (exit.result) {
    exit.reason = RunnerExit::Reason::result;
  } else if (exit.exit_code != 0) {
    exit.reason = RunnerExit::Reason::crashed;
    exit.code = "AUTOMATION_RUNTIME_ERROR";
    std::string last = log.last_line();
    exit.message = "The automation runner stopped unexpectedly (exit code " + std::to_string(exit.exit_code) + ")" +
                   (last.empty() ? "." : ": " + sanitised_excerpt(last, 200));
  } else {
    // Exit code 0 without a result is still a failure: the runner broke the protocol.
    exit.reason = RunnerExit::Reason::protocol_error;
    exit.code = "SCRIPT_PROTOCOL_ERROR";
    exit.message = "The runner exited without a result.";
    exit.details = {{"rule", "no_result"}};
  }
  return exit;
}

// Kills by marker alone, with no runner pid. It makes up to 20 passes 10 ms apart and stops early
// once no marked process remains.
void kill_marked_processes(const std::set<std::string>& run_ids) {
  std::set<pid_t> killed;
  for (int pass = 0; pass < 20; ++pass) {
    auto marked = marked_processes(run_ids);
    if (marked.empty()) break;
    for (pid_t pid : marked) {
      ::kill(pid, SIGKILL);
      killed.insert(pid);
    }
    ::usleep(10'000);
  }
  // A killed process no longer shows its environment, so the ones that were this process's children are waited for
  // by pid (they were SIGKILLed: the wait is short).
  const pid_t self = ::getpid();
  for (const auto& process : list_processes()) {
    // Only killed pids that are direct children of this process are waited for; all others are
    // left alone.
    if (process.ppid != self || !killed.count(process.pid)) continue;
    int status = 0;
    while (::waitpid(process.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace tully::automation
