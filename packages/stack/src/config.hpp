// Start-up configuration from the environment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tully {

struct Config {
  std::string host = "127.0.0.1";
  uint16_t port = 3000;
  std::filesystem::path data_dir;
  std::vector<std::string> cors_origins;
  bool auth_disabled = false;
  std::string setup_token;  // empty when the operator set none
  bool production = false;
  std::string script_runner_path;        // Node for the automation runner; empty: the build's
  std::string scraper_dir;               // the automation scripts folder; empty: the build's
  std::string script_runner_entrypoint;  // empty: runner.mjs in scraper_dir
  // The browser the runner drives: TULLY_CHROMIUM_PATH, else Debian's chromium, else `chromium` on PATH.
  std::string chromium_path;
  bool log_requests = true;
  int provider_timeout_ms = 8000;  // a provider check gives up after this long
  std::size_t ws_queue_limit = 16u << 20;  // bytes queued for one WebSocket reader before it is closed as too slow
  // The job refresh's overall deadline; 0 means the rule (30 s, or twice providerTimeoutMs when longer, at most
  // 120 s). Tests set a short one.
  std::chrono::milliseconds job_refresh_deadline{0};
  // Whether start-up adds the curated studio directory (domain/studios/seed.*). Tests that do not test the seed turn
  // it off so their workspace starts empty.
  bool seed_studio_directory = true;
  // Automation runs: the memory a run's processes may use together (TULLY_RUN_MEMORY_LIMIT_MB) and the disk budget
  // for the artifacts of finished runs (TULLY_RUN_STORAGE_BUDGET_MB); tests set small ones.
  std::size_t run_memory_limit_mb = 1536;
  std::size_t run_storage_budget_mb = 512;
};

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The origins admitted when CORS_ORIGINS is unset or blank: both forms of the host's asset origin and the
// development client.
const std::vector<std::string>& default_cors_origins();

// Reads HOST, PORT, TULLY_DATA_DIR (else $XDG_DATA_HOME/TullyForge, else ~/.local/share/TullyForge), CORS_ORIGINS,
// TULLY_DISABLE_AUTH, TULLY_AUTH_SETUP_TOKEN, NODE_ENV, TULLY_SCRIPT_RUNNER_PATH, TULLY_SCRAPER_DIR,
// TULLY_SCRIPT_RUNNER_ENTRYPOINT_PATH, TULLY_CHROMIUM_PATH, TULLY_RUN_MEMORY_LIMIT_MB.
// Throws std::invalid_argument with a readable message for a bad PORT or size.
Config load_config(const EnvLookup& env);
Config load_config_from_environment();

// 1/true/yes/on in any case.
bool is_truthy(const std::string& value);

inline constexpr const char* kDebianChromium = "/usr/lib/chromium/chromium";
// TULLY_CHROMIUM_PATH's fallback: Debian's chromium when it is there, else `chromium` found on `path_list`, else
// Debian's path (so a readiness check names where it looked).
std::string default_chromium_path(const std::string& path_list);

}  // namespace tully
