// The run kinds the engine knows: one entry per run `type` ("scrape", later "job_apply", "email") with its input
// validation, its executor, its single-flight key and its schedule policy. The run list, the statistics, the
// scheduler and the capabilities read this registry, so a new kind plugs in without changes elsewhere.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "domain/runs/run_executor.hpp"

namespace tully::runs {

// What happens to a schedule whose time passed while the app was closed.
enum class MissedSchedule { run_once, skip };

// The coverage flags of the capability record.
struct Coverage {
  bool manual_run = false;
  bool scheduled_run = false;
  bool run_history = false;
  bool live_updates = false;
};

struct RunKind {
  std::string type;                                   // "scrape", later "job_apply", "email"
  // Throws the one domain refusal (422 naming the field, 422 capability_not_configured with details) when bad.
  std::function<Json(const Json& body)> validate;
  std::function<std::string(const Json& input)> single_flight_key;   // "" = none; scrape: the target
  std::function<std::unique_ptr<RunExecutor>()> make_executor;
  MissedSchedule missed = MissedSchedule::run_once;
  std::vector<std::string> capability_ids;            // scrape: the seven targets
  Coverage coverage;
};

class RunKindRegistry {
 public:
  // A second kind of the same type replaces the first (a test stack may swap an executor).
  void add(RunKind kind);
  const RunKind* find(std::string_view type) const;
  const std::vector<RunKind>& all() const;

 private:
  std::vector<RunKind> kinds_;
};

}  // namespace tully::runs
