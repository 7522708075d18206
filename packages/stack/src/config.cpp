/*
 * Builds a Config from environment variables, starting from the struct's defaults and overriding
 * only what is set and non-blank after trimming. load_config takes its lookup as a function, so a
 * caller can pass any source of names; load_config_from_environment wires it to getenv. A
 * malformed PORT or megabyte size throws std::invalid_argument instead of falling back to the
 * default. A blank CORS_ORIGINS falls back to the default origins, and the chromium search runs
 * only when TULLY_CHROMIUM_PATH is blank.
 */
#include "config.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <stdexcept>

#include <unistd.h>

#include "util/text.hpp"

namespace tully {
namespace {

// Trims each comma-separated piece, strips every trailing slash and drops empty pieces and "*".
// Example: " a/ ,,*, b" gives {"a", "b"}. The `start <= list.size()` condition lets a trailing
// comma yield one last empty piece, which is then dropped.
std::vector<std::string> split_origins(const std::string& list) {
  std::vector<std::string> origins;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string origin = trim(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    if (!origin.empty() && origin != "*") origins.push_back(origin);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return origins;
}

// A size in megabytes from the environment: a whole number from 1 to 1,048,576, or the default when unset.
std::size_t megabytes(const std::string& text, const char* name, std::size_t fallback) {
  // Only blank input means "unset"; "0" reaches the range check and is refused.
  if (text.empty()) return fallback;
  std::size_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text such as "512MB". from_chars into an unsigned type refuses
  // a sign, so "-5" fails too. 1u << 20 is 1048576, the largest size accepted.
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > (1u << 20))
    throw std::invalid_argument(std::string(name) + " must be a whole number of megabytes from 1 to 1048576, got '" +
                                text + "'");
  return value;
}

// The error_code overload makes an unreadable or missing path count as "not a file" instead of
// throwing; access(X_OK) then asks whether this process may execute it.
bool is_executable_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

// The Debian path wins before any PATH entry. PATH is split on ':' the same way as the origin
// list, and an empty entry is skipped rather than read as the current directory.
std::string default_chromium_path(const std::string& path_list) {
  if (is_executable_file(kDebianChromium)) return kDebianChromium;
  size_t start = 0;
  while (start <= path_list.size()) {
    size_t colon = path_list.find(':', start);
    std::string dir = path_list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!dir.empty() && is_executable_file(std::filesystem::path(dir) / "chromium"))
      return (std::filesystem::path(dir) / "chromium").string();
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  // Returned even when nothing was found there.
  return kDebianChromium;
}

const std::vector<std::string>& default_cors_origins() {
  static const std::vector<std::string> origins = {"tullyforge://localhost", "https://tullyforge.localhost",
                                                   "http://127.0.0.1:3001", "http://localhost:3001"};
  return origins;
}

// Trims and lowercases first, so " TRUE " counts; anything else, including an empty string, is
// false.
bool is_truthy(const std::string& value) {
  std::string lowered = to_lower_ascii(trim(value));
  return lowered == "1" || lowered == "true" || lowered == "yes" || lowered == "on";
}

Config load_config(const EnvLookup& env) {
  Config config;
  // Unset and blank read the same: an empty string after trimming.
  auto get = [&](const char* name) { return trim(env(name).value_or("")); };

  if (auto host = get("HOST"); !host.empty()) config.host = host;
  if (auto port = get("PORT"); !port.empty()) {
    unsigned value = 0;
    // "0" is accepted, "8080x" fails the end check, "70000" fails the bound, and "-1" fails in
    // from_chars because the target is unsigned.
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || end != port.data() + port.size() || value > 65535)
      throw std::invalid_argument("PORT must be a number from 0 to 65535, got '" + port + "'");
    config.port = static_cast<uint16_t>(value);
  }

  // Precedence: TULLY_DATA_DIR, then XDG_DATA_HOME/TullyForge, then HOME/.local/share/TullyForge.
  if (auto dir = get("TULLY_DATA_DIR"); !dir.empty()) {
    config.data_dir = dir;
  } else if (auto xdg = get("XDG_DATA_HOME"); !xdg.empty()) {
    config.data_dir = std::filesystem::path(xdg) / "TullyForge";
  } else {
    auto home = get("HOME");
    // With HOME blank, the path is relative to the working directory: ./.local/share/TullyForge.
    config.data_dir = std::filesystem::path(home.empty() ? "." : home) / ".local" / "share" / "TullyForge";
  }

  // A blank list would lock the window out of its own stack; treat it like an unset one.
  auto origins = split_origins(env("CORS_ORIGINS").value_or(""));
  // The raw value is passed because split_origins trims each piece itself.
  config.cors_origins = origins.empty() ? default_cors_origins() : origins;

  config.auth_disabled = is_truthy(env("TULLY_DISABLE_AUTH").value_or(""));
  config.setup_token = get("TULLY_AUTH_SETUP_TOKEN");
  config.production = get("NODE_ENV") == "production";
  config.script_runner_path = get("TULLY_SCRIPT_RUNNER_PATH");
  config.scraper_dir = get("TULLY_SCRAPER_DIR");
  config.script_runner_entrypoint = get("TULLY_SCRIPT_RUNNER_ENTRYPOINT_PATH");
  config.chromium_path = get("TULLY_CHROMIUM_PATH");
  if (config.chromium_path.empty()) config.chromium_path = default_chromium_path(get("PATH"));
  // Only a set variable replaces the default true, and a set but blank value turns logging off,
  // since is_truthy("") is false.
  if (auto logging = env("TULLY_LOG_REQUESTS")) config.log_requests = is_truthy(*logging);
  // The struct's own defaults are passed as the fallback, so an unset variable keeps 1536 and 512.
  config.run_memory_limit_mb = megabytes(get("TULLY_RUN_MEMORY_LIMIT_MB"), "TULLY_RUN_MEMORY_LIMIT_MB",
                                         config.run_memory_limit_mb);
  config.run_storage_budget_mb = megabytes(get("TULLY_RUN_STORAGE_BUDGET_MB"), "TULLY_RUN_STORAGE_BUDGET_MB",
                                           config.run_storage_budget_mb);
  return config;
}

Config load_config_from_environment() {
  return load_config([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    // An unset variable becomes nullopt. A variable set to an empty value becomes "", which get()
    // later treats as blank anyway.
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace tully
