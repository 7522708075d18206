// A started child process: spawn with working directory, environment and null standard input; exit query; kill.
// Every child leads its own process group and is tied to the host's life: it gets SIGKILL when the host dies.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "result.h"

namespace tully {

// How a child ended, as waitpid reports it.
struct ExitStatus {
  bool exited_normally = false;
  int code = 0;    // valid when exited_normally
  int signal = 0;  // valid otherwise
};

class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ChildProcess(ChildProcess&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), status_(std::move(other.status_)) {}
  ChildProcess& operator=(ChildProcess&& other) noexcept {
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::move(other.status_);
    return *this;
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Releasing a handle neither stops nor reaps the process (as the host's child slot expects).
  ~ChildProcess() = default;

  pid_t pid() const { return pid_; }

  // Non-blocking: the exit status once the child has ended (and been reaped), nothing while it runs.
  Result<std::optional<ExitStatus>> try_wait();
  // Blocking wait; returns at once for a child already reaped.
  Result<ExitStatus> wait();
  // SIGKILL to the child's process group: the child and whatever it started that stayed in the group. A child
  // already reaped is left alone (its pid may belong to someone else by now).
  Status kill();

 private:
  pid_t pid_;
  std::optional<ExitStatus> status_;
};

struct SpawnRequest {
  std::string program;  // a name without "/" is looked up on PATH
  std::vector<std::string> arguments;
  std::filesystem::path working_directory;
  std::vector<std::string> environment;  // "NAME=value" entries, the child's whole environment
};

// Starts the program directly (no shell), standard input on /dev/null, output inherited, in a new process group,
// with SIGKILL as its parent-death signal. Call it from the UI thread: the parent-death signal follows the thread
// that started the child. Errors (program not found, working directory missing) carry the OS text.
Result<ChildProcess> spawn_child(const SpawnRequest& request);

// The current process's environment with each (name, value) added or replaced in turn.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& overrides);

}  // namespace tully
