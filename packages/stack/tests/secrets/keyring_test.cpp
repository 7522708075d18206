// The data key in a real keyring: a private session bus (dbus-daemon with no service activation) and
// gnome-keyring-daemon started unlocked, locked or not at all, with the real stack process on top. A keyring that
// does not give the key must leave stored secrets locked — flags kept, nothing re-keyed, ciphertext untouched — and
// the next use of a secret after unlocking must open the old values.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "ai/fake_http_server.hpp"
#include "store/database.hpp"
#include "support/ai_fake.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kKeyringPassword = "keyring-test-password";

std::optional<std::string> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= rest.size();) {
    std::size_t end = rest.find(':', start);
    if (end == std::string::npos) end = rest.size();
    fs::path candidate = fs::path(rest.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return std::nullopt;
}

// A child process in its own process group with its own environment; `input` (if any) is written to its standard
// input, which is then closed. Output goes to the given descriptors, else nowhere.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::optional<std::string>& input = std::nullopt, int stdout_fd = -1, int stderr_fd = -1) {
  int in[2];
  if (::pipe(in) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(in[0], STDIN_FILENO);
    ::close(in[0]);
    ::close(in[1]);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(stdout_fd >= 0 ? stdout_fd : null, STDOUT_FILENO);
    ::dup2(stderr_fd >= 0 ? stderr_fd : null, STDERR_FILENO);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  if (input) (void)!::write(in[1], input->data(), input->size());
  ::close(in[1]);
  return pid;
}

void stop(pid_t& pid, int signal = SIGTERM) {
  if (pid <= 0) return;
  ::kill(-pid, signal);
  ::kill(pid, signal);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

template <typename Condition>
bool wait_for(Condition condition, std::chrono::milliseconds limit = 10s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

std::string run_and_read(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int out[2];
  if (::pipe(out) != 0) return "";
  pid_t pid = spawn(argv, env, std::nullopt, out[1]);  // the reply is on standard output
  ::close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  return text;
}

class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbus_daemon_ = find_program("dbus-daemon").value_or("");
    dbus_send_ = find_program("dbus-send").value_or("");
    keyring_daemon_ = find_program("gnome-keyring-daemon").value_or("");
    if (dbus_daemon_.empty() || dbus_send_.empty() || keyring_daemon_.empty())
      GTEST_SKIP() << "needs dbus-daemon, dbus-send and gnome-keyring-daemon (listed in scripts/debian-packages.txt)";
    ::signal(SIGPIPE, SIG_IGN);
    dir_ = fresh_temp_dir("tully-keyring");
    for (const char* sub : {"run", "home", "xdg", "data"}) fs::create_directories(dir_ / sub);
    ::chmod((dir_ / "run").c_str(), 0700);
    start_bus();
    fake_.on("/v1/models", {200, R"({"object":"list","data":[{"id":"gpt-4o-mini","object":"model"}]})"});
  }

  void TearDown() override {
    stop(stack_, SIGKILL);
    stop(keyring_);
    stop(bus_);
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  std::string bus_address() const { return "unix:path=" + (dir_ / "bus").string(); }

  std::vector<std::string> session_env() const {
    return {"DBUS_SESSION_BUS_ADDRESS=" + bus_address(), "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
            "HOME=" + (dir_ / "home").string(), "XDG_DATA_HOME=" + (dir_ / "xdg").string(), "PATH=/usr/bin:/bin"};
  }

  // No <servicedir>: nothing is activated on demand, so a bus without a running keyring has no Secret Service.
  void start_bus() {
    std::ofstream(dir_ / "bus.conf") << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                        "<busconfig><type>session</type><listen>"
                                     << bus_address()
                                     << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                        "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                        "<allow own=\"*\"/></policy></busconfig>\n";
    bus_ = spawn({dbus_daemon_, "--config-file=" + (dir_ / "bus.conf").string(), "--nofork"}, session_env());
    ASSERT_TRUE(wait_for([&] { return fs::exists(dir_ / "bus"); })) << "the private bus did not start";
  }

  bool keyring_on_bus() const {
    auto reply = run_and_read({dbus_send_, "--bus=" + bus_address(), "--print-reply", "--dest=org.freedesktop.DBus", "/",
                               "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"},
                              session_env());
    return reply.find("boolean true") != std::string::npos;
  }

  // Unlocked: the login keyring is opened (created on first use) with the password read from standard input.
  void start_keyring(bool unlocked) {
    stop(keyring_);
    std::vector<std::string> argv = {keyring_daemon_, "--foreground", "--components=secrets"};
    if (unlocked) argv.push_back("--unlock");
    keyring_ = spawn(argv, session_env(), unlocked ? std::optional<std::string>(kKeyringPassword) : std::nullopt);
    ASSERT_TRUE(wait_for([&] { return keyring_on_bus(); })) << "gnome-keyring-daemon did not register";
  }

  void stop_keyring() {
    stop(keyring_);
    ASSERT_TRUE(wait_for([&] { return !keyring_on_bus(); }));
  }

  // The real stack process in the private session; answers its port.
  Client start_stack() {
    stop(stack_, SIGKILL);
    int err[2];
    if (::pipe(err) != 0) throw std::runtime_error("pipe failed");
    auto env = session_env();
    env.insert(env.end(), {"PORT=0", "HOST=127.0.0.1", "TULLY_DATA_DIR=" + (dir_ / "data").string(),
                           "TULLY_DISABLE_AUTH=1", "TULLY_LOG_REQUESTS=0", "TULLY_OPENAI_BASE_URL=" + fake_.base_url() + "/v1"});
    stack_ = spawn({TULLY_STACK_EXECUTABLE}, env, std::nullopt, -1, err[1]);
    ::close(err[1]);
    std::string log;
    char buffer[512];
    uint16_t port = 0;
    while (port == 0) {
      ssize_t n = ::read(err[0], buffer, sizeof buffer);
      if (n <= 0) break;
      log.append(buffer, static_cast<size_t>(n));
      auto at = log.find("listening on port ");
      if (at != std::string::npos && log.find('\n', at) != std::string::npos)
        port = static_cast<uint16_t>(std::stoi(log.substr(at + 18)));
    }
    ::close(err[0]);
    if (port == 0) throw std::runtime_error("the stack did not start: " + log);
    return Client(port);
  }

  std::map<std::string, std::string> sealed_rows() {
    store::Database db(dir_ / "data" / "tullyforge.db");
    return db.read([&] {
      std::map<std::string, std::string> rows;
      auto statement = db.prepare("SELECT name, sealed FROM secrets");
      while (statement.step()) rows[statement.text(0)] = statement.text(1);
      return rows;
    });
  }

  // Stores an OpenAI key with the keyring unlocked: the data key moves into the keyring, the key file is removed.
  std::map<std::string, std::string> store_key_in_unlocked_keyring() {
    start_keyring(true);
    Client client = start_stack();
    auto stored = client.put("/api/settings/api-keys", {{"openaiApiKey", "sk-stored-before-lock"}});
    EXPECT_EQ(stored.status, 200) << stored.body;
    EXPECT_EQ(stored.json()["hasOpenaiKey"], true);
    EXPECT_EQ(stored.json()["secretsState"], "available");
    stop(stack_, SIGKILL);
    EXPECT_FALSE(fs::exists(key_file())) << "the key should live in the keyring only";
    auto rows = sealed_rows();
    EXPECT_EQ(rows.count("openaiApiKey"), 1u);
    return rows;
  }

  // Everything a locked start must show: flags kept, uses and writes refused with the one message.
  void expect_locked(Client& client) {
    auto settings = client.get("/api/settings").json();
    EXPECT_EQ(settings["secretsState"], "locked");
    EXPECT_EQ(settings["hasOpenaiKey"], true);
    EXPECT_EQ(settings["openaiApiKey"], "********");

    auto probe = client.post("/api/settings/test-api-key", {{"provider", "openai"}});
    EXPECT_EQ(probe.status, 500) << probe.body;
    EXPECT_EQ(probe.json()["error"], "secrets_locked");
    EXPECT_NE(probe.json()["message"].get<std::string>().find("Your keyring is locked"), std::string::npos);

    auto write = client.put("/api/settings/api-keys", {{"geminiApiKey", "gm-written-while-locked"}});
    EXPECT_EQ(write.status, 500) << write.body;
    EXPECT_EQ(write.json()["error"], "secrets_locked");
    EXPECT_EQ(client.get("/api/settings").json()["hasGeminiKey"], false);
  }

  fs::path key_file() const { return dir_ / "data" / "secrets.key"; }

  std::string dbus_daemon_, dbus_send_, keyring_daemon_;
  fs::path dir_;
  pid_t bus_ = -1, keyring_ = -1, stack_ = -1;
  FakeHttpServer fake_;
};

TEST_F(KeyringTest, ALockedKeyringLocksStoredSecretsUntilItIsUnlocked) {
  const auto before = store_key_in_unlocked_keyring();

  start_keyring(false);  // the login keyring exists but stays locked
  Client client = start_stack();
  expect_locked(client);
  EXPECT_FALSE(fs::exists(key_file())) << "a new data key was minted";
  EXPECT_EQ(sealed_rows(), before) << "stored ciphertext changed while locked";

  start_keyring(true);
  // The next use of a secret tries the keyring again (at most once per retry interval).
  HttpResult probe;
  ASSERT_TRUE(wait_for([&] {
    probe = client.post("/api/settings/test-api-key", {{"provider", "openai"}});
    return probe.status == 200;
  })) << probe.body;
  auto requests = fake_.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().headers["authorization"], "Bearer sk-stored-before-lock");
  EXPECT_EQ(client.get("/api/settings").json()["secretsState"], "available");
  EXPECT_EQ(sealed_rows(), before);
}

TEST_F(KeyringTest, ABusWithoutAKeyringNeverMintsANewKeyOverSealedSecrets) {
  const auto before = store_key_in_unlocked_keyring();

  stop_keyring();
  Client client = start_stack();
  expect_locked(client);
  EXPECT_FALSE(fs::exists(key_file())) << "a new data key was minted";
  EXPECT_EQ(sealed_rows(), before);

  // Another start without the keyring is still locked: nothing was re-keyed by the first.
  client = start_stack();
  EXPECT_EQ(client.get("/api/settings").json()["secretsState"], "locked");
  EXPECT_FALSE(fs::exists(key_file()));
}

TEST_F(KeyringTest, AKeyLockedInTheKeyringFailsItsProviderAndTheCallFallsBackToTheNext) {
  store_key_in_unlocked_keyring();
  start_keyring(false);
  Client client = start_stack();
  const nlohmann::json chat_to_openai = {{"chat", {{"provider", "openai"}}}};
  ASSERT_EQ(client.put("/api/settings", {{"preferredProvider", "openai"}, {"aiRouting", chat_to_openai}}).status, 200);

  // Only the locked provider: the call fails naming it, and nothing was sent to it.
  const auto refused = client.post("/api/ai/chat", {{"message", "Hi"}});
  ASSERT_EQ(refused.status, 502) << refused.body;
  EXPECT_EQ(refused.json()["error"], "ai_provider_failed");
  const nlohmann::json attempts = refused.json()["details"]["attempts"];
  ASSERT_EQ(attempts.size(), 1u) << refused.body;
  EXPECT_EQ(attempts[0]["provider"], "openai");
  EXPECT_EQ(attempts[0]["kind"], "credentials_locked");
  EXPECT_EQ(client.get("/api/ai/usage").json()["failures"], 1) << "the failed call was not counted";

  // With a local model configured as well, the same call is answered by it.
  AiFake local("openai_compatible.mjs", {"--flavour", "local"});
  const auto saved = client.put("/api/settings", {{"preferredProvider", "openai"},
                                                  {"aiRouting", chat_to_openai},
                                                  {"localModelEndpoint", local.base_url()},
                                                  {"localModelName", "fake-local-model"}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  const auto answered = client.post("/api/ai/chat", {{"message", "Hi again"}});
  ASSERT_EQ(answered.status, 200) << answered.body;
  EXPECT_EQ(answered.json()["provider"], "local");
  EXPECT_EQ(local.calls("/chat/completions").size(), 1u);
  // Both calls tried the locked provider first: its usage shows two failed attempts that took no time to speak of.
  const nlohmann::json usage = client.get("/api/ai/usage").json();
  int openai_failures = 0;
  for (const auto& row : usage["breakdown"]) {
    if (row["provider"] != "openai") continue;
    openai_failures += row["failures"].get<int>();
    EXPECT_LT(row["averageLatencyMs"].get<double>(), 60000) << "a locked attempt timed from the wrong start";
  }
  EXPECT_EQ(openai_failures, 2) << usage.dump();
  for (const auto& request : fake_.requests())
    EXPECT_EQ(request.target.find("/chat"), std::string::npos) << "the locked provider was called: " << request.target;
}

}  // namespace
}  // namespace tully::testing
