// A fake AI provider (tests/fakes/*.mjs) run as a real process on a free loopback port, with its control paths:
// what it received, a forced scenario, releasing held answers.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/node_fake.hpp"
#include "support/test_client.hpp"

namespace tully::testing {

class FakeProvider {
 public:
  // script: "openai_compatible.mjs", "gemini.mjs" or "anthropic.mjs"; args e.g. {"--flavour", "openai"}.
  explicit FakeProvider(const std::string& script, std::vector<std::string> args = {})
      : process_(script, std::move(args)) {}
  FakeProvider(const FakeProvider&) = delete;
  FakeProvider& operator=(const FakeProvider&) = delete;

  const std::string& base_url() const { return process_.base_url(); }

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
  Client control() const { return Client(process_.port()); }

  NodeFake process_;
};

}  // namespace tully::testing
