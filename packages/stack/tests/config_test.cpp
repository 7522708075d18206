#include "config.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tully {
namespace {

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
  EXPECT_TRUE(config.auth_disabled);
  EXPECT_EQ(config.setup_token, "tok");
  EXPECT_TRUE(config.production);
  EXPECT_EQ(from({{"CORS_ORIGINS", " , "}}).cors_origins, default_cors_origins());
}

TEST(Config, RunLimitsComeFromTheEnvironmentOrTheirDefaults) {
  EXPECT_EQ(from({}).run_memory_limit_mb, 1536u);
  EXPECT_EQ(from({}).run_storage_budget_mb, 512u);
  Config config = from({{"TULLY_RUN_MEMORY_LIMIT_MB", " 64 "}, {"TULLY_RUN_STORAGE_BUDGET_MB", "1"}});
  EXPECT_EQ(config.run_memory_limit_mb, 64u);
  EXPECT_EQ(config.run_storage_budget_mb, 1u);
  for (const char* value : {"0", "-5", "lots", "1.5", "99999999"}) {
    EXPECT_THROW(from({{"TULLY_RUN_MEMORY_LIMIT_MB", value}}), std::invalid_argument) << value;
    EXPECT_THROW(from({{"TULLY_RUN_STORAGE_BUDGET_MB", value}}), std::invalid_argument) << value;
  }
}

TEST(Config, RefusesAPortThatIsNotANumber) {
  for (const char* port : {"http", "70000", "-1", "30 00"}) EXPECT_THROW(from({{"PORT", port}}), std::invalid_argument) << port;
}

}  // namespace
}  // namespace tully
