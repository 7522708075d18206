// What a run kind's executor sees: the job it runs, the reporter it tells progress to, and the outcome it returns.
// The engine owns everything else (records, events, limits, rewards); an executor only does the work.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tully::runs {

using Json = nlohmann::json;

struct RunJob {                       // what an executor gets when its run starts
  std::string run_id, type;
  Json input;                         // as validated by the kind
  Json settings;                      // the normalised settings at the run's start (a run keeps them)
  std::filesystem::path run_dir;      // <data folder>/runs/<run id>/ (created; screenshots/ inside)
  std::chrono::system_clock::time_point deadline;   // start + defaultTimeout seconds
  std::size_t memory_limit_mb = 1536; // TULLY_RUN_MEMORY_LIMIT_MB overrides
};

class RunReporter {                   // thread-safe; the engine turns calls into stored, published events
 public:
  virtual ~RunReporter() = default;
  // A progress event with status "running". step/total when known.
  virtual void progress(std::string action, std::string message, std::optional<int> step = {},
                        std::optional<int> total_steps = {}) = 0;
  // A screenshot the executor found in run_dir/screenshots: the engine checks the name (NNN.png), lstat regular
  // file inside the folder, ≤ 10 MB, PNG signature; records it or counts a warning. Returns whether it was kept.
  virtual bool screenshot(const std::string& file_name) = 0;
};

struct RunOutcome {
  bool errored = false;               // false: a `result` event with `output`; true: an `error` event
  Json output;                        // result: {success, error, steps, …kind members}; the engine sets screenshots, artifacts
  std::string error_code;             // error: one of the run error codes
  std::string error_message;
  Json error_details = Json::object();
  std::optional<int> exit_code;       // exit status, or 128 + signal
  bool timed_out = false;
  std::vector<std::filesystem::path> artifacts;   // e.g. the stderr log (kind "log"), inside run_dir
};

class RunExecutor {
 public:
  virtual ~RunExecutor() = default;
  // Runs on the engine's run thread until the work ends. `cancel` is requested on a user cancel; the executor
  // then ends its processes and returns promptly (the engine writes the cancelled terminal event itself).
  virtual RunOutcome run(const RunJob& job, RunReporter& reporter, std::stop_token cancel) = 0;
};

}  // namespace tully::runs
