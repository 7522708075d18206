// Starts runner processes from one thread that lives as long as the stack. A child's parent-death signal
// (PR_SET_PDEATHSIG) fires when the *thread* that forked it exits, so forking from a run's own thread would signal
// the runner as soon as that thread ended.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tully::automation {

struct SpawnPlan {
  std::filesystem::path program, working_dir;
  std::vector<std::string> args;  // after the program name
  std::vector<std::string> env;   // NAME=value, the whole environment
  int stdin_fd = -1, stdout_fd = -1, stderr_fd = -1;  // the child's ends
};

struct Spawned {
  pid_t pid = -1;
  int error = 0;  // errno of the failed step (fork, chdir or exec) when pid is -1
  std::string step;
};

// The child leads a process group of its own, gets SIGTERM when the stack dies, starts with a clean signal mask and
// default signal actions, and inherits no descriptor but its three streams. Blocks until the exec succeeded or failed.
Spawned spawn_process(const SpawnPlan& plan);

}  // namespace tully::automation
