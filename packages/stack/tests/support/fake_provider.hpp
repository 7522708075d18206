// A fake AI provider (tests/fakes/*.mjs) run as a real process on a free loopback port, with its control paths:
// what it received, a forced scenario, releasing held answers.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_client.hpp"

namespace tully::testing {

class FakeProvider {
 public:
  // script: "openai_compatible.mjs", "gemini.mjs" or "anthropic.mjs"; args e.g. {"--flavour", "openai"}.
  explicit FakeProvider(const std::string& script, std::vector<std::string> args = {}) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> argv_text{TULLY_TEST_NODE, std::string(TULLY_STACK_TEST_FAKES) + "/" + script};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      for (auto& a : argv_text) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    // The first line of its output is the base URL.
    FILE* stream = fdopen(out[0], "r");
    char line[512] = {};
    if (!stream || !fgets(line, sizeof line, stream)) {
      stop();
      throw std::runtime_error("the fake provider " + script + " did not start");
    }
    fclose(stream);
    base_url_ = line;
    while (!base_url_.empty() && (base_url_.back() == '\n' || base_url_.back() == '\r')) base_url_.pop_back();
    // http://127.0.0.1:<port>/<base path>
    auto port_start = base_url_.find(':', 5) + 1;
    port_ = static_cast<uint16_t>(std::stoi(base_url_.substr(port_start)));
  }
  ~FakeProvider() { stop(); }
  FakeProvider(const FakeProvider&) = delete;
  FakeProvider& operator=(const FakeProvider&) = delete;

  const std::string& base_url() const { return base_url_; }

  nlohmann::json requests() const { return control().get("/_control/requests").json(); }
  // The received chat requests (not model lists).
  std::vector<nlohmann::json> chat_requests() const {
    std::vector<nlohmann::json> chats;
    for (const auto& r : requests())
      if (r["method"] == "POST") chats.push_back(r);
    return chats;
  }
  void force(const std::string& scenario) const { control().post("/_control/scenario", {{"scenario", scenario}}); }
  void release() const { control().post("/_control/release", nlohmann::json::object()); }
  void reset() const { control().post("/_control/reset", nlohmann::json::object()); }

  // Waits (generously) until every recorded connection has closed; false when one stays open.
  bool wait_all_closed(std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      bool open = false;
      for (const auto& r : requests())
        if (r["method"] == "POST" && r["closedAt"].is_null()) open = true;
      if (!open) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  Client control() const { return Client(port_); }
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
