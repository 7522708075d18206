/*
 * Checks how load_config builds a Config from an environment lookup. It covers the defaults,
 * values read and trimmed from variables, origins that are dropped, and run limits and ports that
 * are refused. Each test passes a map through from, so no real process variable is read. Only the
 * chromium search touches the disk, through a stub placed in a temporary folder.
 */
#include "config.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace tully {
namespace {

// Backs load_config's lookup with the map. A name that is absent answers nullopt, so every
// unlisted variable takes load_config's own default. The lambda captures env by reference, which
// holds only while this call runs.
Config from(std::map<std::string, std::string> env) {
  return load_config([&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
}

TEST(Config, DefaultsToLoopbackPort3000AndTheXdgDataFolder) {
  Config config = from({{"HOME", "/home/u"}});
  EXPECT_EQ(config.host, "127.0.0.1");
  EXPECT_EQ(config.port, 3000);
  EXPECT_EQ(config.data_dir, "/home/u/.local/share/TullyForge");
  EXPECT_EQ(config.cors_origins, default_cors_origins());
  EXPECT_FALSE(config.auth_disabled);
  EXPECT_TRUE(config.setup_token.empty());

  // XDG_DATA_HOME replaces HOME/.local/share as the base. TULLY_DATA_DIR replaces the whole path,
  // TullyForge suffix included, even when XDG_DATA_HOME is set too.
  EXPECT_EQ(from({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/x"}}).data_dir, "/x/TullyForge");
  EXPECT_EQ(from({{"XDG_DATA_HOME", "/x"}, {"TULLY_DATA_DIR", "/d"}}).data_dir, "/d");
}

TEST(Config, ReadsTheEnvironmentTheHostPasses) {
  Config config = from({{"HOST", "127.0.0.1"},
                        {"PORT", "3100"},
                        {"CORS_ORIGINS", "tullyforge://localhost, https://tullyforge.localhost/,*"},
                        {"TULLY_DISABLE_AUTH", "Yes"},
                        {"TULLY_AUTH_SETUP_TOKEN", "  tok  "},
                        {"NODE_ENV", "production"}});
  EXPECT_EQ(config.port, 3100);
  // A wildcard would grant every site credentialed access; it is never taken.
  EXPECT_EQ(config.cors_origins, (std::vector<std::string>{"tullyforge://localhost", "https://tullyforge.localhost"}));
  // The mixed-case "Yes" still counts as true.
  EXPECT_TRUE(config.auth_disabled);
  EXPECT_EQ(config.setup_token, "tok");
  EXPECT_TRUE(config.production);
  // A list of only blanks and commas counts as unset and falls back to the defaults rather than to
  // an empty list.
  EXPECT_EQ(from({{"CORS_ORIGINS", " , "}}).cors_origins, default_cors_origins());
}

TEST(Config, AutomationPathsComeFromTheEnvironmentAndChromiumIsFoundOnThePath) {
  Config config = from({{"TULLY_SCRIPT_RUNNER_PATH", "/opt/tf/node"},
                        {"TULLY_SCRAPER_DIR", "/opt/tf/automation"},
                        {"TULLY_SCRIPT_RUNNER_ENTRYPOINT_PATH", "/opt/tf/automation/main.mjs"},
                        {"TULLY_CHROMIUM_PATH", " /opt/chromium/chrome "}});
  EXPECT_EQ(config.script_runner_path, "/opt/tf/node");
  EXPECT_EQ(config.scraper_dir, "/opt/tf/automation");
  EXPECT_EQ(config.script_runner_entrypoint, "/opt/tf/automation/main.mjs");
  EXPECT_EQ(config.chromium_path, "/opt/chromium/chrome");

  // Without the variable: Debian's chromium when installed, else an executable `chromium` on PATH.
  auto dir = std::filesystem::temp_directory_path() / ("tully-config-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "chromium") << "#!/bin/sh\n";
  // owner_all gives the stub the execute bit that an executable on PATH needs.
  std::filesystem::permissions(dir / "chromium", std::filesystem::perms::owner_all);
  // The expectation follows the machine: the fixed system location wins whenever it exists, so the
  // test holds with or without it installed.
  std::string expected = std::filesystem::exists(kDebianChromium) ? kDebianChromium : (dir / "chromium").string();
  // The first entry of the colon-separated list does not exist, so the search moves on to the
  // folder holding the stub.
  EXPECT_EQ(default_chromium_path("/nonexistent:" + dir.string()), expected);
  EXPECT_EQ(from({{"PATH", dir.string()}}).chromium_path, expected);
  std::filesystem::remove_all(dir);
  if (!std::filesystem::exists(kDebianChromium)) {
    // Checked only when the fixed location is absent: the search then finds nothing, and the fixed
    // location is still returned as the fallback.
    EXPECT_EQ(default_chromium_path("/nonexistent"), kDebianChromium);
  }
}

TEST(Config, RunLimitsComeFromTheEnvironmentOrTheirDefaults) {
  EXPECT_EQ(from({}).run_memory_limit_mb, 1536u);
  EXPECT_EQ(from({}).run_storage_budget_mb, 512u);
  Config config = from({{"TULLY_RUN_MEMORY_LIMIT_MB", " 64 "}, {"TULLY_RUN_STORAGE_BUDGET_MB", "1"}});
  EXPECT_EQ(config.run_memory_limit_mb, 64u);
  EXPECT_EQ(config.run_storage_budget_mb, 1u);
  // Zero, negative, non-numeric, fractional and too-large values each throw invalid_argument for
  // both limits. Streaming the value names the failing input in the test output.
  for (const char* value : {"0", "-5", "lots", "1.5", "99999999"}) {
    EXPECT_THROW(from({{"TULLY_RUN_MEMORY_LIMIT_MB", value}}), std::invalid_argument) << value;
    EXPECT_THROW(from({{"TULLY_RUN_STORAGE_BUDGET_MB", value}}), std::invalid_argument) << value;
  }
}

TEST(Config, RefusesAPortThatIsNotANumber) {
  // Refuses non-digits, a value above 65535, a negative and a number with an inner space.
  for (const char* port : {"http", "70000", "-1", "30 00"}) EXPECT_THROW(from({{"PORT", port}}), std::invalid_argument) << port;
}

}  // namespace
}  // namespace tully
