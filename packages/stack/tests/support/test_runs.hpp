// Run kinds for tests: an in-process executor whose behaviour each test writes as a function, registered as the
// `scrape` type (validation: a `target` text; single-flight on it) so the real routes drive it.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "domain/runs/run_kinds.hpp"
#include "domain/runs/run_store.hpp"
#include "util/refusal.hpp"
#include "util/time.hpp"

namespace tully::testing {

using RunBody = std::function<runs::RunOutcome(const runs::RunJob&, runs::RunReporter&, std::stop_token)>;

class FunctionExecutor : public runs::RunExecutor {
 public:
  explicit FunctionExecutor(RunBody body) : body_(std::move(body)) {}
  runs::RunOutcome run(const runs::RunJob& job, runs::RunReporter& reporter, std::stop_token cancel) override {
    return body_(job, reporter, cancel);
  }

 private:
  RunBody body_;
};

inline runs::RunOutcome succeeded(nlohmann::json members = nlohmann::json::object()) {
  runs::RunOutcome outcome;
  outcome.output = {{"success", true}, {"error", nullptr}, {"steps", nlohmann::json::array()}};
  outcome.output.update(members);
  return outcome;
}

// Waits on the cancel token until `limit`; answers whether it was asked to stop.
inline bool wait_for_stop(std::stop_token cancel, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!cancel.stop_requested() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return cancel.stop_requested();
}

inline runs::RunKind test_kind(RunBody body, std::string type = "scrape") {
  runs::RunKind kind;
  kind.type = std::move(type);
  kind.validate = [](const nlohmann::json& body) {
    auto target = body.is_object() ? body.find("target") : body.end();
    if (!body.is_object() || target == body.end() || !target->is_string() || target->get<std::string>().empty())
      throw Refusal(RefusalKind::invalid, refusal_codes::invalid_field, "target is required.",
                    {{"errors", {{{"field", "target"}, {"message", "is required"}}}}});
    return nlohmann::json{{"target", *target}};
  };
  kind.single_flight_key = [](const nlohmann::json& input) { return input.value("target", ""); };
  kind.make_executor = [body = std::move(body)] { return std::make_unique<FunctionExecutor>(body); };
  kind.coverage = {true, true, true, true};
  return kind;
}

// Polls until pred holds or 30 s pass.
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A run row written straight into the store, for channel tests that only need a run to exist.
inline void store_test_run(store::Database& db, const std::string& id) {
  db.transaction([&] {
    runs::insert_run(db, {.id = id, .type = "scrape", .input = {{"target", "studios"}}, .created_at = iso_now()});
  });
}

}  // namespace tully::testing
