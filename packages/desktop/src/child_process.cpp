#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace tully {
namespace {

ExitStatus decode(int raw) {
  if (WIFEXITED(raw)) return {true, WEXITSTATUS(raw), 0};
  return {false, 0, WIFSIGNALED(raw) ? WTERMSIG(raw) : 0};
}

// Where exec looks for the program: the path itself when it contains a "/", else each PATH entry in turn (as
// execvp does; an empty entry is the current folder).
std::vector<std::string> executable_candidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  if (program.empty()) return {};
  const char* path = std::getenv("PATH");
  std::string_view entries = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> candidates;
  while (true) {
    auto colon = entries.find(':');
    std::string_view folder = entries.substr(0, colon);
    candidates.push_back(folder.empty() ? program : std::string(folder) + "/" + program);
    if (colon == std::string_view::npos) break;
    entries.remove_prefix(colon + 1);
  }
  return candidates;
}

std::vector<char*> as_argv(std::vector<std::string>& items) {
  std::vector<char*> pointers;
  for (auto& item : items) pointers.push_back(item.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

Result<std::optional<ExitStatus>> ChildProcess::try_wait() {
  if (status_) return status_;
  int raw = 0;
  pid_t done = ::waitpid(pid_, &raw, WNOHANG);
  if (done < 0) return Error{std::strerror(errno)};
  if (done == 0) return std::optional<ExitStatus>{};
  status_ = decode(raw);
  return status_;
}

Result<ExitStatus> ChildProcess::wait() {
  if (status_) return *status_;
  int raw = 0;
  pid_t done;
  do {
    done = ::waitpid(pid_, &raw, 0);
  } while (done < 0 && errno == EINTR);
  if (done < 0) return Error{std::strerror(errno)};
  status_ = decode(raw);
  return *status_;
}

Status ChildProcess::kill() {
  if (status_) return Ok{};
  // The child leads its own process group: the group goes, and with it whatever the child started there. While
  // the leader is not reaped its pid (and so the group id) cannot be reused.
  if (::kill(-pid_, SIGKILL) != 0 && errno != ESRCH) return Error{std::strerror(errno)};
  return Ok{};
}

std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  for (const auto& [name, value] : overrides) {
    std::string prefix = name + "=";
    std::string assignment = prefix + value;
    bool replaced = false;
    for (auto& entry : entries) {
      if (entry.compare(0, prefix.size(), prefix) == 0) {
        entry = assignment;
        replaced = true;
      }
    }
    if (!replaced) entries.push_back(assignment);
  }
  return entries;
}

Result<ChildProcess> spawn_child(const SpawnRequest& request) {
  // Everything the child needs is prepared here: between fork and exec only async-signal-safe calls are allowed
  // (the host has GTK's and WebKit's threads by now, and one of them may hold the allocator's lock).
  std::vector<std::string> args{request.program};
  args.insert(args.end(), request.arguments.begin(), request.arguments.end());
  std::vector<std::string> env = request.environment;
  std::vector<std::string> candidates = executable_candidates(request.program);
  auto argv = as_argv(args);
  auto envp = as_argv(env);
  std::string directory = request.working_directory.string();

  // The child reports a failure before exec as its errno on this pipe; a successful exec closes it unwritten.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Error{std::strerror(errno)};
  pid_t parent = ::getpid();

  pid_t pid = ::fork();
  if (pid < 0) {
    int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return Error{std::strerror(error)};
  }
  if (pid == 0) {
    auto fail = [&](int error) {
      (void)!::write(report[1], &error, sizeof error);
      ::_exit(127);
    };
    // Its own process group, so stopping the child stops what it started (npm's scripts, the dev servers).
    if (::setpgid(0, 0) != 0) fail(errno);
    // A host that dies without stopping it (SIGKILL, a crash) takes it along. The signal is tied to the thread
    // that forked: children are started from the UI thread, which lives as long as the host. A host that died
    // before prctl took effect is caught by the parent check (the child was re-parented already).
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
    if (::getppid() != parent) ::_exit(127);
    // No blocked signals and SIGPIPE at its default, whatever GTK did to this process.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    int null = ::open("/dev/null", O_RDONLY);
    if (null < 0 || ::dup2(null, STDIN_FILENO) < 0) fail(errno);
    if (null != STDIN_FILENO) ::close(null);
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) fail(errno);

    int error = ENOENT;
    for (const auto& candidate : candidates) {
      ::execve(candidate.c_str(), argv.data(), envp.data());
      // Like execvp: a directory entry that cannot be run does not hide a later one that can.
      if (errno == EACCES) error = EACCES;
      else if (errno != ENOENT && errno != ENOTDIR) {
        error = errno;
        break;
      }
    }
    fail(error);
  }

  ::close(report[1]);
  int error = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  ChildProcess child(pid);
  if (got == static_cast<ssize_t>(sizeof error)) {
    (void)child.wait();  // it has exited already, with 127
    return Error{std::strerror(error)};
  }
  return child;
}

}  // namespace tully
