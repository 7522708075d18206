// One of the fake AI providers (tests/fakes/*.mjs) as a child process for a test: started on a free loopback port,
// its base URL read from its first line of output, stopped with the test. Its control paths tell what it received.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/test_client.hpp"

extern char** environ;

namespace tully::testing {

class AiFake {
 public:
  // `script` is one of tests/fakes (e.g. "openai_compatible.mjs"), `args` its options (e.g. {"--flavour", "local"}).
  explicit AiFake(const std::string& script, std::vector<std::string> args = {}) {
    const std::filesystem::path fakes = std::filesystem::path(TULLY_STACK_TEST_FIXTURES).parent_path() / "fakes";
    std::vector<std::string> argv_text = {node_program(), (fakes / script).string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
      close(out[0]);
      throw std::runtime_error("could not start node for " + script);
    }
    output_ = fdopen(out[0], "r");
    char line[512] = {};
    if (!output_ || !fgets(line, sizeof line, output_)) throw std::runtime_error(script + " printed no base URL");
    base_url_ = line;
    while (!base_url_.empty() && (base_url_.back() == '\n' || base_url_.back() == '\r')) base_url_.pop_back();
    // http://127.0.0.1:<port>/<base path>
    const auto port_at = base_url_.find(':', 5) + 1;
    port_ = static_cast<uint16_t>(std::stoi(base_url_.substr(port_at)));
  }
  ~AiFake() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    if (output_) fclose(output_);
  }
  AiFake(const AiFake&) = delete;
  AiFake& operator=(const AiFake&) = delete;

  const std::string& base_url() const { return base_url_; }
  uint16_t port() const { return port_; }

  // What the fake received, oldest first: [{method, path, headers, body, closedAt, completed, …}].
  nlohmann::json requests() { return Client(port_).get("/_control/requests").json(); }
  void release() { Client(port_).post("/_control/release", nlohmann::json::object()); }
  void reset() { Client(port_).post("/_control/reset", nlohmann::json::object()); }

  // The requests to `path_end` (e.g. "/chat/completions"), oldest first.
  nlohmann::json calls(const std::string& path_end) {
    nlohmann::json found = nlohmann::json::array();
    for (const auto& r : requests())
      if (r.value("path", "").ends_with(path_end)) found.push_back(r);
    return found;
  }

  // Waits (generously) until `done` holds for the fake's requests.
  template <class Predicate>
  bool wait_for(Predicate done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (done(requests())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  // The project's Node 22 when the tree has one, else the first `node` on PATH.
  static std::string node_program() {
    const std::filesystem::path tools =
        std::filesystem::path(TULLY_STACK_TEST_FIXTURES) / "../../../../tools/bin/node";
    std::error_code ec;
    return std::filesystem::exists(tools, ec) ? tools.lexically_normal().string() : "node";
  }

  pid_t pid_ = -1;
  FILE* output_ = nullptr;
  std::string base_url_;
  uint16_t port_ = 0;
};

}  // namespace tully::testing
