// The fake job boards (tests/fakes/job_boards_fake.mjs) run as a real process on a free loopback port.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_client.hpp"

namespace tully::testing {

class FakeJobBoards {
 public:
  FakeJobBoards() {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    std::string node = TULLY_TEST_NODE, script = std::string(TULLY_STACK_TEST_FAKES) + "/job_boards_fake.mjs";
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      char* argv[] = {node.data(), script.data(), nullptr};
      execv(argv[0], argv);
      _exit(127);
    }
    close(out[1]);
    FILE* stream = fdopen(out[0], "r");
    char line[256] = {};
    if (!stream || !fgets(line, sizeof line, stream)) {
      stop();
      throw std::runtime_error("the fake job boards did not start");
    }
    fclose(stream);
    base_url_ = line;
    while (!base_url_.empty() && (base_url_.back() == '\n' || base_url_.back() == '\r')) base_url_.pop_back();
    port_ = static_cast<uint16_t>(std::stoi(base_url_.substr(base_url_.rfind(':') + 1)));
  }
  ~FakeJobBoards() { stop(); }
  FakeJobBoards(const FakeJobBoards&) = delete;
  FakeJobBoards& operator=(const FakeJobBoards&) = delete;

  const std::string& base_url() const { return base_url_; }
  nlohmann::json requests() const { return Client(port_).get("/_control/requests").json(); }
  // Serves this answer for the board from now on (null: the fixture again).
  void serve(const std::string& api, const std::string& token, const nlohmann::json& body) const {
    Client(port_).post("/_control/board", {{"api", api}, {"token", token}, {"body", body}});
  }

 private:
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  pid_t pid_ = -1;
  std::string base_url_;
  uint16_t port_ = 0;
};

}  // namespace tully::testing
