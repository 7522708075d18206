// Whether browser runs can work on this machine: Node, playwright-core resolved from the scripts folder, and a real
// headless launch of the browser, checked by the runner's `--probe` mode. The answer is cached and shared.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "automation/runner_process.hpp"

namespace tully::automation {

struct ComponentStatus {
  bool ok = false;
  std::string path, version, code, message;  // code and message when not ok; version when known
  Json to_json() const;
};

struct RuntimeStatus {
  bool ready = false;
  std::string checked_at;  // ISO time of the probe
  ComponentStatus node, playwright_core, browser;
  // The portal ids of the scripts' rule table; nothing when the table could not be read.
  std::optional<std::vector<std::string>> portal_rules;
  // The first failing component's message, which names the fix; empty when ready.
  std::string problem() const;
  Json to_json() const;  // {ready, checkedAt, node, playwrightCore, browser}
};

inline constexpr int kMinimumNodeMajor = 22;

// Runs `node <entry> --probe --browser=<browser>` in the scripts folder (at most `cap`, then killed) and reads its
// report. Never throws: every failure becomes a component code and a message naming the fix.
RuntimeStatus probe_runtime(const RunnerCommand& command, std::chrono::milliseconds cap = std::chrono::seconds(15));

// The browser a run uses for the settings' `defaultBrowser`: `chrome` or `edge` at their usual install paths when
// there, else `chromium` (Debian's).
std::filesystem::path browser_for(const std::string& default_browser, const std::filesystem::path& chromium);

// The probe's answer for 5 minutes (30 s after a failure); concurrent callers share one probe. A different command
// (other paths) is probed afresh.
class RuntimeProbe {
 public:
  using Prober = std::function<RuntimeStatus(const RunnerCommand&)>;
  explicit RuntimeProbe(Prober prober = [](const RunnerCommand& command) { return probe_runtime(command); });

  RuntimeStatus status(const RunnerCommand& command);
  void forget();  // the next call probes again

 private:
  Prober prober_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool probing_ = false;
  std::string key_;
  std::optional<RuntimeStatus> cached_;
  std::chrono::steady_clock::time_point expires_;
};

}  // namespace tully::automation
