// The real tully-stack executable as a child process on a free port, with extra environment and an optional step run
// in the child before exec (a resource limit); its standard error is kept for the test to read. Killed with SIGKILL
// when the handle goes, as the host stops it.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tully::testing {

class StackProcess {
 public:
  StackProcess(const std::filesystem::path& data_dir, std::vector<std::string> environment,
               const std::function<void()>& in_child = {}) {
    int err[2];
    if (::pipe(err) != 0) throw std::runtime_error("pipe failed");
    environment.insert(environment.end(), {"PORT=0", "HOST=127.0.0.1", "TULLY_DATA_DIR=" + data_dir.string(),
                                           "TULLY_DISABLE_AUTH=1", "TULLY_LOG_REQUESTS=0"});
    std::vector<char*> env;
    for (auto& entry : environment) env.push_back(entry.data());
    env.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(err[1], STDERR_FILENO);
      ::close(err[0]);
      ::close(err[1]);
      if (in_child) in_child();
      ::execle(TULLY_STACK_EXECUTABLE, "tully-stack", nullptr, env.data());
      ::_exit(127);
    }
    ::close(err[1]);
    stderr_ = err[0];
    const std::string needle = "listening on port ";
    if (!wait_for_log(needle)) throw std::runtime_error("the stack did not start: " + log_);
    port_ = static_cast<uint16_t>(std::stoi(log_.substr(log_.find(needle) + needle.size())));
  }
  ~StackProcess() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ::close(stderr_);
  }
  StackProcess(const StackProcess&) = delete;
  StackProcess& operator=(const StackProcess&) = delete;

  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& log() const { return log_; }

  // Reads standard error until a whole line holding `text` has arrived; false after `limit` or at its end.
  bool wait_for_log(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      const auto at = log_.find(text);
      if (at != std::string::npos && log_.find('\n', at) != std::string::npos) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{stderr_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[1024];
      const ssize_t n = ::read(stderr_, buffer, sizeof buffer);
      if (n <= 0) return false;
      log_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // Whether the process is still running (not ended by a signal or an exit).
  bool running() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
  int stderr_ = -1;
  uint16_t port_ = 0;
  std::string log_;
};

}  // namespace tully::testing
