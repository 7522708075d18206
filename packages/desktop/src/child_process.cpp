#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace tully {
namespace {

ExitStatus decode(int raw) {
  if (WIFEXITED(raw)) return {true, WEXITSTATUS(raw), 0};
  return {false, 0, WIFSIGNALED(raw) ? WTERMSIG(raw) : 0};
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
  if (::kill(pid_, SIGKILL) != 0) return Error{std::strerror(errno)};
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
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, request.working_directory.c_str());

  // The child starts with no blocked signals and SIGPIPE at its default, whatever GTK did to this process.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> args{request.program};
  args.insert(args.end(), request.arguments.begin(), request.arguments.end());
  std::vector<std::string> env = request.environment;
  auto argv = as_argv(args);
  auto envp = as_argv(env);

  pid_t pid = -1;
  bool search_path = request.program.find('/') == std::string::npos;
  int rc = search_path ? ::posix_spawnp(&pid, request.program.c_str(), &actions, &attributes, argv.data(), envp.data())
                       : ::posix_spawn(&pid, request.program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return Error{std::strerror(rc)};
  return ChildProcess(pid);
}

}  // namespace tully
