/*
 * Tests starting the server child in packaged and workspace modes, using a fake stack program
 * (FAKE_STACK_PATH) steered by environment variables. FAKE_STACK_REPORT names a file where it
 * writes key=value lines, arg= lines and env: lines describing how it was started. FAKE_STACK_EXIT
 * and FAKE_STACK_SILENT make it exit with a code or stay silent. read_report turns that file into
 * a Report, PackagedFixture builds an installed-like runtime root, and ReservedPort gives a port
 * that refuses connections until the test lets the child bind it.
 */
#include "server_launch.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <map>
#include <sstream>
#include <thread>

#include "net_support.h"
#include "process_manager.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace tully;
using namespace tully::testing;
using namespace std::chrono_literals;

namespace {

// fields holds the plain key=value lines, with the last repeat winning. arguments holds the arg=
// lines in order, and env holds the env:NAME=value lines.
struct Report {
  std::map<std::string, std::string> fields;
  std::vector<std::string> arguments;
  std::map<std::string, std::string> env;
};

// The env: and arg= prefixes are tested before the generic split because both kinds of line
// contain '='. Without that order, they would land in fields under keys like "env:PORT". For env
// lines the name runs up to the first '=', so "env:A=b=c" maps A to "b=c". Lines without '=' are
// dropped.
Report read_report(const fs::path& path) {
  Report report;
  std::istringstream lines(read_file(path));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("env:")) {
      auto eq = line.find('=');
      report.env[line.substr(4, eq - 4)] = line.substr(eq + 1);
    } else if (line.starts_with("arg=")) {
      report.arguments.push_back(line.substr(4));
    } else if (auto eq = line.find('='); eq != std::string::npos) {
      report.fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  return report;
}

// True only when the pid names no process at all. A zombie still counts as present.
bool is_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// A runtime root holding the fake stack, a script runner and a scraper folder, like an installed host.
struct PackagedFixture {
  TempDir tmp;
  // The root lies under lib/TullyForge/gen/runtime inside the temporary folder, the same layout an
  // installed host uses.
  fs::path root = tmp / "lib/TullyForge/gen/runtime";
  PackagedRuntime runtime;

  // The fake stack is copied in as the server, and the script runner is a stub that exits 0. The
  // caller supplies the port, so each test decides whether anything can answer on it.
  explicit PackagedFixture(std::uint16_t port) {
    fs::create_directories(root / "automation");
    fs::create_directories(root / "bin");
    fs::copy_file(FAKE_STACK_PATH, root / "bin/tully-stack");
    write_script(root / "bin/node", "exit 0\n");
    runtime.root = root;
    // The fields are positional, in the manifest struct's order: server, runner, entrypoint,
    // webview bootstrapper, scraper dir, host, port, origins. The paths are relative, so they
    // resolve against root.
    runtime.manifest = {"bin/tully-stack", "bin/node", std::nullopt, std::nullopt, "automation",
                        "127.0.0.1",       port,       {"tullyforge://localhost", "https://tullyforge.localhost"}};
  }
};

}  // namespace

// The six base entries come in fixed order. The runner path is joined onto the root, the absolute
// scraper dir is kept as given, and the origins are joined with commas. With both auth variables
// unset, no auth entries appear.
TEST(PackagedChildEnvironment, IsSetInTableOrderAndForwardsOnlyWhatTheUserSet) {
  PackagedRuntime runtime{{"srv", "bin/node", std::nullopt, std::nullopt, "/opt/scrapers", "127.0.0.1", 3000,
                           {"tullyforge://localhost", "https://tullyforge.localhost"}},
                          "/opt/tf/gen/runtime"};
  {
    ScopedEnv auth("TULLY_DISABLE_AUTH", std::nullopt), token("TULLY_AUTH_SETUP_TOKEN", std::nullopt);
    EXPECT_EQ(packaged_child_environment(runtime),
              (EnvironmentOverrides{{"PORT", "3000"},
                                    {"HOST", "127.0.0.1"},
                                    {"NODE_ENV", "production"},
                                    {"TULLY_SCRIPT_RUNNER_PATH", "/opt/tf/gen/runtime/bin/node"},
                                    {"TULLY_SCRAPER_DIR", "/opt/scrapers"},
                                    {"CORS_ORIGINS", "tullyforge://localhost,https://tullyforge.localhost"}}));
  }
  // With the user's auth variables set, they are forwarded in that order after CORS_ORIGINS. The
  // resolved entrypoint comes last, making nine entries. An empty origin list still yields
  // CORS_ORIGINS with an empty value.
  ScopedEnv auth("TULLY_DISABLE_AUTH", "1"), token("TULLY_AUTH_SETUP_TOKEN", "setup-123");
  runtime.manifest.cors_origins.clear();
  runtime.manifest.script_runner_entrypoint = "runner/main.js";
  auto overrides = packaged_child_environment(runtime);
  ASSERT_EQ(overrides.size(), 9u);
  EXPECT_EQ(overrides[5], (std::pair<std::string, std::string>{"CORS_ORIGINS", ""}));
  EXPECT_EQ(overrides[6], (std::pair<std::string, std::string>{"TULLY_DISABLE_AUTH", "1"}));
  EXPECT_EQ(overrides[7], (std::pair<std::string, std::string>{"TULLY_AUTH_SETUP_TOKEN", "setup-123"}));
  EXPECT_EQ(overrides[8], (std::pair<std::string, std::string>{"TULLY_SCRIPT_RUNNER_ENTRYPOINT_PATH",
                                                               "/opt/tf/gen/runtime/runner/main.js"}));

  // Workspace mode gets only three entries. TULLY_DISABLE_AUTH is set to "1" in the environment at
  // this point, which matches the expected value.
  EXPECT_EQ(workspace_child_environment({"localhost", 4000, 4001}),
            (EnvironmentOverrides{{"PORT", "4000"}, {"HOST", "localhost"}, {"TULLY_DISABLE_AUTH", "1"}}));
}

TEST(PackagedLaunch, ReportsTheFirstMissingBundledPath) {
  ReservedPort port;
  PackagedFixture fixture(port.port());
  fs::path server = fixture.root / "bin/tully-stack", runner = fixture.root / "bin/node";
  fs::path scrapers = fixture.root / "automation";
  // Removals accumulate across calls, and the banner must be printed before the checks every time.
  // Each call reports a different path even though earlier ones are still missing, so the checks
  // run server, then runner, then scrapers, and only the first failure is reported.
  auto error_after_removing = [&](const fs::path& path) {
    fs::remove_all(path);
    ::testing::internal::CaptureStdout();
    auto launched = launch_packaged_server(fixture.runtime);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Starting packaged desktop server from " + fixture.root.string() + "\n");
    return launched.ok() ? std::string() : launched.error().message;
  };
  EXPECT_EQ(error_after_removing(scrapers), "Bundled desktop scraper runtime was not found at " + scrapers.string());
  EXPECT_EQ(error_after_removing(runner), "Bundled desktop Bun script runner was not found at " + runner.string());
  EXPECT_EQ(error_after_removing(server), "Bundled desktop server executable was not found at " + server.string());
}

TEST(PackagedLaunch, StartsTheServerInTheRuntimeRootWithItsEnvironment) {
  ReservedPort port;
  PackagedFixture fixture(port.port());
  // Frees the port so the fake stack can bind it, leaving a brief window in which another process
  // could take it.
  port.release();
  ScopedEnv report("FAKE_STACK_REPORT", (fixture.tmp / "report").string());
  ScopedEnv inherited("TULLY_TEST_INHERITED", "yes"), node_env("NODE_ENV", "development");
  // NODE_ENV starts as development to show the child gets production instead. The inherited
  // variable shows the rest of the parent environment still passes through.
  ScopedEnv token("TULLY_AUTH_SETUP_TOKEN", std::nullopt), auth("TULLY_DISABLE_AUTH", std::nullopt);

  ::testing::internal::CaptureStdout();
  auto launched = launch_packaged_server(fixture.runtime);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(launched.ok()) << launched.error().message;
  EXPECT_TRUE(is_service_ready_with_address("127.0.0.1", port.port()));

  Report seen = read_report(fixture.tmp / "report");
  EXPECT_EQ(seen.fields["cwd"], fixture.root.string());
  // argc 1 means the server is run with no arguments at all.
  EXPECT_EQ(seen.fields["argc"], "1");
  EXPECT_EQ(seen.fields["stdin_null"], "1");
  EXPECT_EQ(seen.env["PORT"], std::to_string(port.port()));
  EXPECT_EQ(seen.env["HOST"], "127.0.0.1");
  EXPECT_EQ(seen.env["NODE_ENV"], "production");
  EXPECT_EQ(seen.env["TULLY_SCRIPT_RUNNER_PATH"], (fixture.root / "bin/node").string());
  EXPECT_EQ(seen.env["TULLY_SCRAPER_DIR"], (fixture.root / "automation").string());
  EXPECT_EQ(seen.env["CORS_ORIGINS"], "tullyforge://localhost,https://tullyforge.localhost");
  EXPECT_EQ(seen.env["TULLY_TEST_INHERITED"], "yes");
  // The manifest has no entrypoint and the auth token is unset, so neither variable reaches the
  // child.
  EXPECT_EQ(seen.env.count("TULLY_SCRIPT_RUNNER_ENTRYPOINT_PATH"), 0u);
  EXPECT_EQ(seen.env.count("TULLY_AUTH_SETUP_TOKEN"), 0u);

  ProcessManager manager;
  pid_t pid = launched.value().pid();
  manager.set_child(std::move(launched.value()));
  manager.shutdown();
  EXPECT_TRUE(is_gone(pid));
  // After shutdown nothing answers on the port any more, so the server really stopped.
  EXPECT_FALSE(is_service_ready_with_address("127.0.0.1", port.port()));
}

TEST(PackagedLaunch, ServerThatDoesNotComeUpIsKilledAndReaped) {
  ReservedPort port;
  PackagedFixture fixture(port.port());
  ScopedEnv report("FAKE_STACK_REPORT", (fixture.tmp / "report").string());
  {
    // The fake exits with code 3 before opening the port. The error must carry that code, and the
    // pid it reported must be gone, meaning the launcher reaped it.
    ScopedEnv exit_code("FAKE_STACK_EXIT", "3");
    ::testing::internal::CaptureStdout();
    auto launched = launch_packaged_server(fixture.runtime);
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(launched.ok());
    EXPECT_EQ(launched.error().message, "Bundled desktop server exited before opening 127.0.0.1:" +
                                            std::to_string(port.port()) + " with status code 3");
    EXPECT_TRUE(is_gone(std::stoi(read_report(fixture.tmp / "report").fields["pid"])));
  }
  // Silent until the (virtual) deadline: still running when the wait gives up, so it must be killed.
  ScopedEnv silent("FAKE_STACK_SILENT", "1");
  // Each sleep advances virtual time at once. At the first 250 ms step it blocks for up to 5 s of
  // real time until the child has written its report. That guarantees a pid to check before the
  // remaining sleeps race to the 120 s deadline.
  std::chrono::steady_clock::time_point now{};
  WaitClock virtual_clock{[&] { return now; }, [&](std::chrono::milliseconds d) {
                            now += d;
                            if (now == std::chrono::steady_clock::time_point{} + 250ms) {
                              for (int i = 0; i < 500 && !fs::exists(fixture.tmp / "report"); ++i) {
                                std::this_thread::sleep_for(10ms);
                              }
                            }
                          }};
  // Removing the first child's report makes the wait above see only the new child's file.
  fs::remove(fixture.tmp / "report");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  auto launched = launch_packaged_server(fixture.runtime, virtual_clock);
  ::testing::internal::GetCapturedStdout();
  // Killing the timed-out server must print nothing to stderr.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(launched.ok());
  EXPECT_EQ(launched.error().message, "Timed out waiting for service on 127.0.0.1:" + std::to_string(port.port()));
  // A silent server still running at the deadline is expected to have been killed and reaped, not
  // left behind.
  EXPECT_TRUE(is_gone(std::stoi(read_report(fixture.tmp / "report").fields["pid"])));
}

TEST(WorkspaceLaunch, RunsTheBootstrapCommandWithRunDevInTheRoot) {
  TempDir tmp;
  fs::create_directories(tmp / "checkout");
  // The wrapper found on PATH execs the fake stack with its own arguments. This shows the command
  // is looked up on PATH and given run dev. The string literals join FAKE_STACK_PATH into the
  // script body.
  write_script(tmp / "bin/fake-bun", "exec \"" FAKE_STACK_PATH "\" \"$@\"\n");
  ScopedEnv path("PATH", (tmp / "bin").string() + ":" + std::getenv("PATH"));
  ScopedEnv report("FAKE_STACK_REPORT", (tmp / "report").string()), exit_code("FAKE_STACK_EXIT", "0");
  ScopedEnv auth("TULLY_DISABLE_AUTH", "true"), node_env("NODE_ENV", std::nullopt);

  ::testing::internal::CaptureStdout();
  auto launched = launch_workspace_stack(tmp / "checkout", {"127.0.0.1", 4100, 4101}, "fake-bun");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Starting local stack from " + (tmp / "checkout").string() + "\n");
  ASSERT_TRUE(launched.ok()) << launched.error().message;
  // FAKE_STACK_EXIT=0 makes the fake exit at once, so wait returns and the report is complete.
  ASSERT_TRUE(launched.value().wait().ok());

  Report seen = read_report(tmp / "report");
  EXPECT_EQ(seen.arguments, (std::vector<std::string>{"run", "dev"}));
  EXPECT_EQ(seen.fields["cwd"], (tmp / "checkout").string());
  EXPECT_EQ(seen.fields["stdin_null"], "1");
  EXPECT_EQ(seen.env["PORT"], "4100");
  EXPECT_EQ(seen.env["HOST"], "127.0.0.1");
  EXPECT_EQ(seen.env["TULLY_DISABLE_AUTH"], "true");
  // Workspace mode sets neither NODE_ENV nor CORS_ORIGINS. The user's TULLY_DISABLE_AUTH value,
  // "true", is the one the child sees.
  EXPECT_EQ(seen.env.count("NODE_ENV"), 0u);
  EXPECT_EQ(seen.env.count("CORS_ORIGINS"), 0u);
}

TEST(WorkspaceLaunch, CommandValueIsOneProgramNameNeverSplit) {
  TempDir tmp;
  ::testing::internal::CaptureStdout();
  // "sh -c true" is looked up as one program name and not split, so it cannot be found. A missing
  // working folder fails with the same text.
  auto with_option = launch_workspace_stack(tmp.path(), {"127.0.0.1", 3000, 3001}, "sh -c true");
  auto missing_root = launch_workspace_stack(tmp / "missing", {"127.0.0.1", 3000, 3001}, "sh");
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(with_option.ok());
  EXPECT_EQ(with_option.error().message, "No such file or directory");
  ASSERT_FALSE(missing_root.ok());
  EXPECT_EQ(missing_root.error().message, "No such file or directory");
}
