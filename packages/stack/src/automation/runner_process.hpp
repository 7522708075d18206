// The browser-automation runner: one Node process per run, spoken to in NDJSON, ended with everything it started.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

#include <nlohmann/json.hpp>

#include "config.hpp"

namespace tully::automation {

using Json = nlohmann::json;

struct RunnerCommand {
  std::filesystem::path node, entry, working_dir, browser;
  bool headless = true;
  std::filesystem::path compile_cache_dir;  // Node's compile cache, kept across runs (NODE_COMPILE_CACHE); optional
};
// TULLY_SCRIPT_RUNNER_PATH / TULLY_SCRAPER_DIR / TULLY_SCRIPT_RUNNER_ENTRYPOINT_PATH / TULLY_CHROMIUM_PATH when set,
// else the paths configured at build time.
RunnerCommand runner_command(const Config& config);

struct RunnerLimits {
  std::chrono::system_clock::time_point deadline;
  std::size_t memory_limit_mb = 1536;
  std::size_t max_line_bytes = 256 * 1024, max_lines = 20'000, max_bytes = 32 * 1024 * 1024;
};

struct RunnerMessage {
  std::string type;
  Json body;
  std::size_t line;  // 1-based line number on the runner's standard output
};  // already schema-checked

// Thrown by a message handler to end the run (the runner is killed).
struct RunnerAbort {
  std::string code, message;
  Json details = Json::object();
};
// Called for every message but the result (which comes back in RunnerExit::result), in order, on the thread that
// called run_runner.
using RunnerMessageHandler = std::function<void(const RunnerMessage&)>;

struct RunnerExit {
  enum class Reason {
    result, protocol_error, output_invalid, crashed, timed_out, memory_limit, cancelled, aborted, spawn_failed
  } reason = Reason::crashed;
  std::string code, message;  // the run error code and a readable, sanitised message (empty for result)
  Json details = Json::object();
  std::optional<Json> result;  // the body of the result message
  int exit_code = 0;           // exit status or 128 + signal
  std::int64_t execution_ms = 0;
  std::filesystem::path stderr_log;  // run_dir/runner.log (capped 256 KB)
};

// Spawns the runner for one run (own process group, clean env: PATH, HOME = a temporary profile in the run folder,
// TULLY_RUN_ID), writes `job` as one line on stdin and keeps stdin open, reads stdout lines, ends every process of
// the run. Blocks until everything is reaped. `job` must carry "runId" and "runDir".
RunnerExit run_runner(const RunnerCommand& command, const Json& job, const RunnerLimits& limits,
                      const RunnerMessageHandler& on_message, std::stop_token cancel);

// Start-up repair: kills every process of this user whose environment carries TULLY_RUN_ID=<one of run_ids>.
void kill_marked_processes(const std::set<std::string>& run_ids);

}  // namespace tully::automation
