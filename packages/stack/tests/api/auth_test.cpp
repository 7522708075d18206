/*
 * Runs the API-key lifecycle against a real stack in a fresh temporary directory. It covers
 * bootstrap with the setup token, rotation, revocation, keys surviving a restart with only a hash
 * on disk, refusal without a setup token, and disabled auth. The fixture gives each test its own
 * directory and removes it afterwards. start builds the config from that directory, applies an
 * optional adjustment, and then starts the stack, so two starts in one test share the same
 * database. The last test checks the truthy-value parser on its own.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

class AuthFlow : public ::testing::Test {
 protected:
  void SetUp() override { dir = fresh_temp_dir("tully-auth"); }
  void TearDown() override { std::filesystem::remove_all(dir); }
  RunningStack start(std::function<void(Config&)> adjust = {}) {
    Config config = test_config(dir);
    if (adjust) adjust(config);
    return RunningStack(config);
  }
  std::filesystem::path dir;
};

TEST_F(AuthFlow, BootstrapsRotatesAndRevokesTheKey) {
  auto stack = start();
  Client client = stack.client();

  auto status = client.get("/api/auth/status");
  ASSERT_EQ(status.status, 200);
  // A fresh stack requires auth, has no key, and needs bootstrap, and the test config supplies a
  // setup token.
  EXPECT_EQ(status.json(), (nlohmann::json{{"authRequired", true}, {"configured", false}, {"bootstrapRequired", true},
                                           {"setupTokenConfigured", true}}));

  auto wrong = client.post("/api/auth/init", {{"setupToken", "guess"}});
  EXPECT_EQ(wrong.status, 403);
  EXPECT_EQ(wrong.json().at("error"), "invalid_setup_token");
  // A request with no body counts as a missing token and gets the same 403 as a wrong one.
  EXPECT_EQ(client.post("/api/auth/init").status, 403);  // no body: no token

  auto issued = client.post("/api/auth/init", {{"setupToken", "test-setup-token"}});
  ASSERT_EQ(issued.status, 200);
  std::string key = issued.json().at("apiKey");
  EXPECT_EQ(issued.json().at("configured"), true);
  EXPECT_TRUE(key.starts_with("tully_"));
  // The key is the six-character prefix plus 43 URL-safe base64 characters, which is the unpadded
  // length for 32 bytes.
  EXPECT_EQ(key.size(), 6u + 43u);
  EXPECT_EQ(key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 6),
            std::string::npos);

  status = client.get("/api/auth/status");
  EXPECT_EQ(status.json().at("configured"), true);
  EXPECT_EQ(status.json().at("bootstrapRequired"), false);

  // Once a key exists, init is refused with 409 even when the setup token is correct.
  auto second = client.post("/api/auth/init", {{"setupToken", "test-setup-token"}});
  EXPECT_EQ(second.status, 409);
  EXPECT_FALSE(second.json().at("message").get<std::string>().empty());

  // The configured route needs the key.
  EXPECT_EQ(client.get("/api/auth/configured").status, 401);
  client.use_key(key);
  EXPECT_EQ(client.get("/api/auth/configured").json(), (nlohmann::json{{"configured", true}}));

  auto rotated = client.post("/api/auth/rotate");
  ASSERT_EQ(rotated.status, 200);
  std::string fresh = rotated.json().at("apiKey");
  EXPECT_NE(fresh, key);
  // Rotation must invalidate the old key immediately.
  EXPECT_EQ(client.get("/api/auth/configured").status, 401) << "the old key must stop working at once";
  client.use_key(fresh);
  EXPECT_EQ(client.get("/api/auth/configured").status, 200);

  EXPECT_EQ(client.post("/api/auth/revoke").status, 200);
  EXPECT_EQ(client.get("/api/auth/configured").status, 401);
  // After revocation the stack is back in the bootstrap state.
  status = client.get("/api/auth/status");
  EXPECT_EQ(status.json().at("configured"), false);
  EXPECT_EQ(status.json().at("bootstrapRequired"), true);
}

TEST_F(AuthFlow, KeysSurviveARestartAndOnlyTheirHashIsStored) {
  std::string key;
  {
    auto stack = start();
    // The inner scope destroys the first stack before the second one opens the same directory.
    key = stack.client().post("/api/auth/init", {{"setupToken", "test-setup-token"}}).json().at("apiKey");
  }
  auto stack = start();
  Client client = stack.client();
  client.use_key(key);
  EXPECT_EQ(client.get("/api/auth/configured").status, 200);

  // The database file and its write-ahead log are read as raw bytes. The key's random part must
  // appear in neither, so it was never written in plain form.
  std::ifstream file(dir / "tullyforge.db", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), {});
  std::ifstream wal(dir / "tullyforge.db-wal", std::ios::binary);
  bytes.append((std::istreambuf_iterator<char>(wal)), {});
  EXPECT_EQ(bytes.find(key.substr(6)), std::string::npos);
}

TEST_F(AuthFlow, WithoutASetupTokenTheFirstKeyCannotBeIssued) {
  // With the setup token cleared, the first key cannot be issued, and the refusal names the
  // environment variable to set.
  auto stack = start([](Config& config) { config.setup_token.clear(); });
  Client client = stack.client();
  EXPECT_EQ(client.get("/api/auth/status").json().at("setupTokenConfigured"), false);
  auto refused = client.post("/api/auth/init", {{"setupToken", ""}});
  EXPECT_EQ(refused.status, 403);
  EXPECT_NE(refused.json().at("message").get<std::string>().find("TULLY_AUTH_SETUP_TOKEN"), std::string::npos);
}

// With auth disabled, the status reports configured and no bootstrap, and protected routes answer
// without a key.
TEST_F(AuthFlow, DisabledAuthOpensEveryRoute) {
  auto stack = start([](Config& config) { config.auth_disabled = true; });
  Client client = stack.client();
  auto status = client.get("/api/auth/status").json();
  EXPECT_EQ(status.at("authRequired"), false);
  EXPECT_EQ(status.at("bootstrapRequired"), false);
  EXPECT_EQ(status.at("configured"), true);
  EXPECT_EQ(client.get("/api/docs/api/json").status, 200);
  EXPECT_EQ(client.get("/api/auth/configured").status, 200);
}

TEST(DisableAuthValues, AcceptTheUsualSpellingsInAnyCase) {
  // Matching ignores case and surrounding spaces. Unknown words such as disabled and other numbers
  // such as 2 count as false.
  for (const char* on : {"1", "true", "TRUE", "yes", "On", " on "}) EXPECT_TRUE(is_truthy(on)) << on;
  for (const char* off : {"", "0", "false", "no", "off", "disabled", "2"}) EXPECT_FALSE(is_truthy(off)) << off;
}

}  // namespace
}  // namespace tully::testing
