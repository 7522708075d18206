// One of the fake AI providers (tests/fakes/*.mjs) as a child process for a test: started on a free loopback port,
// its base URL read from its first line of output, stopped with the test. Its control paths tell what it received.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/node_fake.hpp"
#include "support/test_client.hpp"

namespace tully::testing {

class AiFake {
 public:
  // `script` is one of tests/fakes (e.g. "openai_compatible.mjs"), `args` its options (e.g. {"--flavour", "local"}).
  explicit AiFake(const std::string& script, std::vector<std::string> args = {}) : process_(script, std::move(args)) {}
  AiFake(const AiFake&) = delete;
  AiFake& operator=(const AiFake&) = delete;

  const std::string& base_url() const { return process_.base_url(); }
  uint16_t port() const { return process_.port(); }

  // What the fake received, oldest first: [{method, path, headers, body, closedAt, completed, …}].
  nlohmann::json requests() { return Client(port()).get("/_control/requests").json(); }
  void release() { Client(port()).post("/_control/release", nlohmann::json::object()); }
  // Answering requests reply with `content` and end for `finish_reason` (the provider's own word; "" for the normal
  // stop) until reset.
  void answer_with(const std::string& content, const std::string& finish_reason = "") {
    nlohmann::json reply = {{"content", content}};
    if (!finish_reason.empty()) reply["finishReason"] = finish_reason;
    Client(port()).post("/_control/reply", {{"reply", reply}});
  }
  // Plain and streamed answers carry `text` (e.g. the JSON a feature asks for) instead of the usual reply.
  void reply(const std::string& text) { answer_with(text); }
  // What scenario every following request plays ("server-error", "silent", …; see the fakes' README); "" or null
  // clears it.
  void force(const nlohmann::json& scenario) {
    const bool clear = scenario.is_null() || (scenario.is_string() && scenario.get<std::string>().empty());
    Client(port()).post("/_control/scenario", {{"scenario", clear ? nlohmann::json(nullptr) : scenario}});
  }
  void reset() { Client(port()).post("/_control/reset", nlohmann::json::object()); }
  // The next chat requests answer these replies, one each, in order (a text, or {content, finishReason}).
  void queue_replies(const nlohmann::json& replies) {
    Client(port()).post("/_control/reply-queue", {{"replies", replies}});
  }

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
  NodeFake process_;
};

}  // namespace tully::testing
