// One Node fake of tests/fakes (an AI provider, the job boards) as a child process: started with the repository's
// Node, its base URL read from the first line it prints, its port taken from that URL, stopped with SIGTERM.
// The fake classes build their control paths on top of it.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace tully::testing {

class NodeFake {
 public:
  // `script` is a file of tests/fakes (e.g. "openai_compatible.mjs"), `args` its options (e.g. {"--flavour", "local"}).
  explicit NodeFake(const std::string& script, std::vector<std::string> args = {}) {
    std::vector<std::string> argv_text = {node_program(), std::string(TULLY_STACK_TEST_FAKES) + "/" + script};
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
      pid_ = -1;
      throw std::runtime_error("could not start node for " + script);
    }
    FILE* output = fdopen(out[0], "r");
    char line[512] = {};
    const bool printed = output && fgets(line, sizeof line, output);
    if (output) fclose(output); else close(out[0]);
    if (!printed) {
      stop();
      throw std::runtime_error(script + " printed no base URL");
    }
    base_url_ = line;
    while (!base_url_.empty() && (base_url_.back() == '\n' || base_url_.back() == '\r')) base_url_.pop_back();
    // http://127.0.0.1:<port>[/<base path>]
    port_ = static_cast<uint16_t>(std::stoi(base_url_.substr(base_url_.find(':', 5) + 1)));
  }
  ~NodeFake() { stop(); }
  NodeFake(const NodeFake&) = delete;
  NodeFake& operator=(const NodeFake&) = delete;

  const std::string& base_url() const { return base_url_; }
  uint16_t port() const { return port_; }

 private:
  // The project's Node 22 when the tree has one, else the first `node` on PATH.
  static std::string node_program() {
    std::error_code ec;
    return std::filesystem::exists(TULLY_TEST_NODE, ec) ? std::string(TULLY_TEST_NODE) : "node";
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  std::string base_url_;
  uint16_t port_ = 0;
};

}  // namespace tully::testing
