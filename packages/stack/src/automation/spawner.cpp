#include "automation/spawner.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "automation/process_tree.hpp"

namespace tully::automation {
namespace {

class SpawnThread {
 public:
  static SpawnThread& instance() {
    static SpawnThread* thread = new SpawnThread();  // never destroyed: its thread must outlive every run
    return *thread;
  }

  Spawned run(const SpawnPlan& plan) {
    std::packaged_task<Spawned()> task([&plan] { return fork_and_exec(plan); });
    auto result = task.get_future();
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(&task);
    }
    wake_.notify_one();
    return result.get();
  }

 private:
  SpawnThread() {
    // Descendants that lose their parent come back to this process, so a run's orphans can be found and reaped.
    become_child_subreaper();
    // A runner that dies while its job is written must not take the stack down with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    std::thread([this] { loop(); }).detach();
  }

  void loop() {
    while (true) {
      std::packaged_task<Spawned()>* task = nullptr;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !queue_.empty(); });
        task = queue_.front();
        queue_.pop_front();
      }
      (*task)();
    }
  }

  static void report_and_exit(int fd, int error, char step) {
    char message[1 + sizeof(int)];
    message[0] = step;
    std::memcpy(message + 1, &error, sizeof(int));
    [[maybe_unused]] auto written = ::write(fd, message, sizeof message);
    ::_exit(127);
  }

  static Spawned fork_and_exec(const SpawnPlan& plan) {
    // Everything the child needs is prepared before the fork: after it, only async-signal-safe calls.
    std::string program = plan.program.string(), dir = plan.working_dir.string();
    std::vector<char*> argv{program.data()};
    std::vector<std::string> args = plan.args;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = plan.env;
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    int status_pipe[2];
    if (::pipe2(status_pipe, O_CLOEXEC) != 0) return {-1, errno, "pipe"};
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
      int error = errno;
      ::close(status_pipe[0]);
      ::close(status_pipe[1]);
      return {-1, error, "fork"};
    }
    if (pid == 0) {
      sigset_t none;
      ::sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);  // the stack died before the signal was armed
      if (::dup2(plan.stdin_fd, 0) < 0 || ::dup2(plan.stdout_fd, 1) < 0 || ::dup2(plan.stderr_fd, 2) < 0)
        report_and_exit(status_pipe[1], errno, 'd');
      // No other descriptor of the stack (sockets, the database) reaches the runner.
      if (::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) != 0) {
        for (int fd = 3; fd < 4096; ++fd)
          if (fd != status_pipe[1]) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      }
      if (::chdir(dir.c_str()) != 0) report_and_exit(status_pipe[1], errno, 'c');
      ::execve(program.c_str(), argv.data(), envp.data());
      report_and_exit(status_pipe[1], errno, 'e');
    }
    ::setpgid(pid, pid);  // also from here, so the group exists before anyone signals it
    ::close(status_pipe[1]);
    char message[1 + sizeof(int)];
    ssize_t got;
    do got = ::read(status_pipe[0], message, sizeof message);
    while (got < 0 && errno == EINTR);
    ::close(status_pipe[0]);
    if (got == static_cast<ssize_t>(sizeof message)) {
      int error = 0;
      std::memcpy(&error, message + 1, sizeof(int));
      int status = 0;
      ::waitpid(pid, &status, 0);
      return {-1, error, message[0] == 'c' ? "chdir" : message[0] == 'd' ? "dup2" : "exec"};
    }
    return {pid, 0, ""};
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<Spawned()>*> queue_;
};

}  // namespace

Spawned spawn_process(const SpawnPlan& plan) { return SpawnThread::instance().run(plan); }

}  // namespace tully::automation
