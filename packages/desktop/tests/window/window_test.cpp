// Real-window tests: the built host under a private Xvfb, with the real stack, as a user would run it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "../net_support.h"
#include "accessible_ui.h"
#include "app_config.h"
#include "ai/fake_http_server.hpp"
#include "support/fake_job_board.hpp"
#include "support/fake_provider.hpp"
#include "support/test_client.hpp"
#include "../test_support.h"
#include "runtime_manifest.h"
#include "service_ready.h"
#include "x11_session.h"

namespace fs = std::filesystem;
using namespace tully;
using namespace tully::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kSuccessLine = "TullyForge desktop host: bundled ui active, server on http://127.0.0.1:3000\n";

bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return condition();
}

std::string host_lines(const std::string& output) {
  std::string kept;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Starting packaged desktop server from ") || line.starts_with("TullyForge desktop host: ")) {
      kept += line + "\n";
    }
  }
  return kept;
}

// One value of a page's local storage as the web engine keeps it on disk (SQLite, values in UTF-16); empty while
// it is not there. Only ASCII values are expected.
std::string read_local_storage(const fs::path& database, const std::string& key) {
  sqlite3* db = nullptr;
  std::string value;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT value FROM ItemTable WHERE key = ?", -1, &statement, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(statement, 1, key.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(statement) == SQLITE_ROW) {
        auto* units = static_cast<const unsigned char*>(sqlite3_column_blob(statement, 0));
        int bytes = sqlite3_column_bytes(statement, 0);
        for (int i = 0; i + 1 < bytes; i += 2) value += static_cast<char>(units[i]);
      }
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return value;
}

bool is_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Ended: no such process, or a zombie waiting for whoever adopted it.
bool has_ended(pid_t pid) {
  if (is_gone(pid)) return true;
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close == std::string::npos || stat.size() < close + 3 || stat[close + 2] == 'Z';
}

// The children of `parent` running `program` (the web engine's processes are the host's children too).
std::vector<pid_t> children_running(pid_t parent, const fs::path& program) {
  std::vector<pid_t> found;
  std::error_code ec;
  fs::path wanted = fs::canonical(program, ec);
  std::istringstream children(
      read_file("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children"));
  for (pid_t child; children >> child;) {
    if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe", ec) == wanted) found.push_back(child);
  }
  return found;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// A program started with its own environment, its output captured in files.
class Process {
 public:
  Process(const fs::path& program, const std::vector<std::string>& env, const fs::path& output_dir,
          std::vector<std::string> arguments = {})
      : out_(output_dir / "stdout"), err_(output_dir / "stderr") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string program_text = program.string();
    std::vector<char*> argv{program_text.data()};
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_copy = env;
    std::vector<char*> envp;
    for (auto& e : env_copy) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (::posix_spawn(&pid_, program_text.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Process() {
    if (pid_ > 0 && !status_) {
      // A test that failed half-way leaves the host running: its children (the stack it started) go with it, so
      // the next test finds port 3000 free.
      std::istringstream children(read_file("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children"));
      for (pid_t child; children >> child;) ::kill(child, SIGKILL);
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  std::string out() const { return read_file(out_); }
  std::string err() const { return read_file(err_); }

  // The exit status once the process ended within the limit.
  std::optional<int> wait_for_exit(std::chrono::seconds limit) {
    eventually([&] {
      int raw = 0;
      if (!status_ && ::waitpid(pid_, &raw, WNOHANG) == pid_) status_ = raw;
      return status_.has_value();
    }, limit);
    return status_;
  }

 private:
  pid_t pid_ = -1;
  fs::path out_, err_;
  std::optional<int> status_;
};

class HostWindow : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef TULLY_STACK_EXECUTABLE
    GTEST_SKIP() << "the stack target did not exist when the host was configured";
#endif
    ASSERT_TRUE(x11.ok()) << "Xvfb did not start";
  }

  // The host's environment: a private display and data folders, nothing from the developer's session. Tests that
  // drive the page through its accessibility tree keep the accessibility bridge on.
  std::vector<std::string> host_env(bool accessible = false) const {
    std::vector<std::string> env{
        "PATH=" + std::string(std::getenv("PATH")),
        "DISPLAY=" + x11.display_name(),
        "GDK_BACKEND=x11",
        "DBUS_SESSION_BUS_ADDRESS=" + x11.bus_address(),
        "HOME=" + (home / "home").string(),
        "XDG_DATA_HOME=" + (home / "data").string(),
        "XDG_CACHE_HOME=" + (home / "cache").string(),
        "XDG_CONFIG_HOME=" + (home / "config").string(),
        "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
        "LOCALAPPDATA=" + (home / "local").string(),
    };
    if (!accessible) env.push_back("NO_AT_BRIDGE=1");
    return env;
  }

  fs::path results_file(const std::string& name) const {
    return fs::path(TULLY_TEST_RESULTS_DIR) / name;
  }

  // The built host in packaged mode with the real stack: run from its build folder, or, while the stack's
  // automation folder is not in this checkout yet, from an installed layout whose scraper folder exists (the launch
  // itself is still what is tested).
  struct PackagedHost {
    fs::path executable;
    fs::path runtime_root;
  };
  PackagedHost packaged_host() {
    PackagedHost host{TULLY_HOST_EXECUTABLE, fs::path(TULLY_HOST_EXECUTABLE).parent_path() / "gen/runtime"};
    auto build_manifest = parse_runtime_manifest(read_file(host.runtime_root / "manifest.json"));
    if (!build_manifest.ok()) {
      ADD_FAILURE() << build_manifest.error().message;
      return host;
    }
    if (fs::exists(build_manifest.value().scraper_dir)) return host;
    fs::path prefix = home / "install";
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "automation");
    fs::copy_file(host.executable, prefix / "bin/tullyforge");
    host.executable = prefix / "bin/tullyforge";
    host.runtime_root = fs::canonical(prefix) / "lib/TullyForge/gen/runtime";
    write_file(host.runtime_root / "manifest.json",
               R"({"serverExecutable": ")" + build_manifest.value().server_executable +
                   R"(", "scriptRunnerExecutable": ")" + build_manifest.value().script_runner_executable +
                   R"(", "scraperDir": ")" + (prefix / "automation").string() +
                   R"(", "serverHost": "127.0.0.1", "serverPort": 3000, "corsOrigins": ["tullyforge://localhost"]})");
    return host;
  }

  // A stand-in default browser that records each URL it is asked to open. Under Xvfb there is no desktop session:
  // GIO (what GTK opens URIs with) takes the handler that mimeapps.list in XDG_CONFIG_HOME names for
  // x-scheme-handler/http(s) from XDG_DATA_HOME/applications, and never consults xdg-open.
  fs::path install_recording_browser() {
    fs::path opened = home / "browser-opened";
    write_script(home / "bin/record-uri", "printf '%s\\n' \"$1\" >> \"" + opened.string() + "\"\n");
    write_file(home / "data/applications/tully-test-browser.desktop",
               "[Desktop Entry]\nType=Application\nName=Recording browser\nExec=" + (home / "bin/record-uri").string() +
                   " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n");
    write_file(home / "config/mimeapps.list",
               "[Default Applications]\nx-scheme-handler/http=tully-test-browser.desktop\n"
               "x-scheme-handler/https=tully-test-browser.desktop\n");
    return opened;
  }

  // Asks GIO, with the host's environment, which program opens https: no test may start a real browser.
  bool recording_browser_is_the_default() {
    fs::create_directories(home / "gio-query");
    Process query("/usr/bin/gio", host_env(), home / "gio-query", {"mime", "x-scheme-handler/https"});
    if (!query.wait_for_exit(30s)) return false;
    return query.out().find("tully-test-browser.desktop") != std::string::npos;
  }

  // Ends the packaged host with `signal` once its stack is up; how long until nothing listens on port 3000 any more
  // goes to the test's record and the results folder (the figure is reported, never asserted).
  void end_host_with_signal(int signal, const std::string& signal_name) {
    ASSERT_FALSE(is_service_ready_with_address("127.0.0.1", 3000)) << "something already listens on port 3000";
    PackagedHost packaged = packaged_host();
    Process host(packaged.executable, host_env(), home.path());
    ASSERT_TRUE(eventually([&] { return host.out().find(kSuccessLine) != std::string::npos; }, 150s))
        << "stdout: " << host.out() << "\nstderr: " << host.err();
    std::vector<pid_t> stacks = children_running(host.pid(), TULLY_STACK_EXECUTABLE);
    ASSERT_EQ(stacks.size(), 1u) << "the host's stack process was not found";

    auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(host.pid(), signal), 0);
    // Probed every 5 ms: the figure is what the note reports.
    bool freed = false;
    while (!(freed = !is_service_ready_with_address("127.0.0.1", 3000)) && std::chrono::steady_clock::now() - sent < 60s) {
      std::this_thread::sleep_for(5ms);
    }
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    std::cout << signal_name << " to the host: port 3000 free after " << took.count() << " ms" << std::endl;
    RecordProperty("port_free_after_ms", static_cast<int>(took.count()));
    fs::create_directories(results_file(""));
    std::ofstream(results_file("desktop-signal-shutdown.txt"), std::ios::app)
        << signal_name << ": port 3000 free after " << took.count() << " ms\n";

    EXPECT_TRUE(freed) << "the stack still listens after " << signal_name << " to the host";
    EXPECT_TRUE(eventually([&] { return has_ended(stacks[0]); }, 30s)) << "the stack outlived the host";
    auto status = host.wait_for_exit(30s);
    ASSERT_TRUE(status) << "the host did not end after " << signal_name;
    if (signal == SIGKILL) {
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
    } else {
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "an exit request ends the host normally";
    }
  }

  X11Session x11;
  TempDir home;
};

}  // namespace

TEST_F(HostWindow, PackagedModeFromTheBuildFolderShowsTheClientAndStopsTheStackOnClose) {
  ASSERT_FALSE(is_service_ready_with_address("127.0.0.1", 3000)) << "something already listens on port 3000";
  auto [executable, runtime_root] = packaged_host();
  Process host(executable, host_env(), home.path());

  ASSERT_TRUE(eventually([&] { return host.out().find(kSuccessLine) != std::string::npos; }, 150s))
      << "stdout: " << host.out() << "\nstderr: " << host.err();
  // The stack writes to the host's standard output too: compare the host's own lines only.
  EXPECT_EQ(host_lines(host.out()), "Starting packaged desktop server from " + runtime_root.string() + "\n" + kSuccessLine);

  std::optional<Window> window = x11.find_window("TullyForge");
  ASSERT_TRUE(window);
  // The client paints after its modules load: wait for more than a blank page's handful of colours.
  bool painted = eventually([&] { return x11.distinct_colours(*window) > 16; }, 60s);
  x11.save_screenshot(results_file("desktop-window.png"));
  EXPECT_TRUE(painted) << "the window stayed blank (" << x11.distinct_colours(*window) << " colours)";

  x11.request_close(*window);
  auto status = host.wait_for_exit(30s);
  ASSERT_TRUE(status) << "the host did not exit after its window was closed";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_FALSE(is_service_ready_with_address("127.0.0.1", 3000)) << "the stack outlived the host";
}

TEST_F(HostWindow, StartupFailureIsReportedOnStandardErrorInTheLogAndInADialog) {
  // An installed layout whose manifest names a server that is not there.
  fs::path prefix = home / "install";
  fs::create_directories(prefix / "bin");
  fs::copy_file(TULLY_HOST_EXECUTABLE, prefix / "bin/tullyforge");
  fs::path runtime_root = fs::canonical(prefix) / "lib/TullyForge/gen/runtime";
  write_file(runtime_root / "manifest.json", R"({
    "serverExecutable": "missing-stack", "scriptRunnerExecutable": "node", "scraperDir": "automation",
    "serverHost": "127.0.0.1", "serverPort": 3000, "corsOrigins": ["tullyforge://localhost"]})");
  std::string error = "Bundled desktop server executable was not found at " + (runtime_root / "missing-stack").string();
  std::string message = "TullyForge could not start.\n\n" + error;

  Process host(prefix / "bin/tullyforge", host_env(), home.path());
  std::optional<Window> dialog;
  ASSERT_TRUE(eventually([&] { return (dialog = x11.find_window("TullyForge failed to start")).has_value(); }, 60s))
      << "no dialog; stderr: " << host.err();
  x11.save_screenshot(results_file("desktop-startup-failure.png"));
  EXPECT_EQ(host.out(), "Starting packaged desktop server from " + runtime_root.string() + "\n");
  EXPECT_EQ(host.err(), message + "\n");
  std::string log = read_file(home / "local/TullyForge/logs/desktop-startup.log");
  EXPECT_NE(log.find("] startup failure\nos=linux\narch=" + std::string(config::kTargetArch) + "\nexe=" + (fs::canonical(prefix) / "bin/tullyforge").string()),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\nmessage=" + message + "\n\n"), std::string::npos) << log;

  // Synthetic events sent to a window are ignored by GTK: focus the dialog and type into it instead.
  std::string press = "DISPLAY=" + x11.display_name() + " xdotool windowfocus " + std::to_string(*dialog) +
                      " sleep 0.3 key Return";
  ASSERT_EQ(std::system(press.c_str()), 0);
  auto status = host.wait_for_exit(30s);
  ASSERT_TRUE(status) << "the host did not exit after the dialog was dismissed";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0);
  EXPECT_EQ(host.err(), message + "\nFailed to setup app: error encountered during setup hook: " + error + "\n");
}

#ifdef TULLY_STACK_EXECUTABLE
TEST_F(HostWindow, ServerAlreadyListeningIsUsedAndOutlivesTheHost) {
  ASSERT_FALSE(is_service_ready_with_address("127.0.0.1", 3000)) << "something already listens on port 3000";
  std::vector<std::string> stack_env = host_env();
  stack_env.push_back("HOST=127.0.0.1");
  stack_env.push_back("PORT=3000");
  fs::create_directories(home / "stack");
  Process stack(TULLY_STACK_EXECUTABLE, stack_env, home / "stack");
  ASSERT_TRUE(eventually([] { return is_service_ready_with_address("127.0.0.1", 3000); }, 60s)) << stack.err();

  Process host(TULLY_HOST_EXECUTABLE, host_env(), home.path());
  ASSERT_TRUE(eventually([&] { return host.out().find(kSuccessLine) != std::string::npos; }, 60s)) << host.err();
  EXPECT_EQ(host.out(), kSuccessLine);  // no "Starting packaged desktop server" line: nothing was launched

  std::optional<Window> window;
  ASSERT_TRUE(eventually([&] { return (window = x11.find_window("TullyForge")).has_value(); }, 30s));
  x11.request_close(*window);
  auto status = host.wait_for_exit(30s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_FALSE(is_gone(stack.pid()));
  EXPECT_TRUE(is_service_ready_with_address("127.0.0.1", 3000));
}
#endif

// The services a desktop user expects of the page (no page-to-host channel involved): the probe page reports what
// it could do as a download, then calls window.print(). Run twice to see website data survive a restart.
TEST_F(HostWindow, PageCanDownloadCopyRecordPrintAndKeepItsData) {
  ReservedPort port;
  fs::path prefix = fs::canonical(home.path()) / "install";
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "lib/TullyForge/gen/runtime/automation");
  fs::copy_file(TULLY_PROBE_HOST_EXECUTABLE, prefix / "bin/tullyforge");
  write_file(prefix / "lib/TullyForge/gen/runtime/manifest.json",
             R"({"serverExecutable": ")" FAKE_STACK_PATH R"(", "scriptRunnerExecutable": ")" FAKE_STACK_PATH
             R"(", "scraperDir": "automation", "serverHost": "127.0.0.1", "serverPort": )" +
                 std::to_string(port.port()) + R"(, "corsOrigins": []})");
  port.release();
  fs::path downloads = home / "home/Downloads";

  auto run_probe = [&](const std::string& results_name) {
    std::vector<std::string> env = host_env();
    env.push_back("FAKE_STACK_REPORT=" + (home / "stack-report").string());
    Process host(prefix / "bin/tullyforge", env, home.path());
    nlohmann::json results;
    bool reported = eventually([&] {
      std::string text = read_file(downloads / results_name);
      results = nlohmann::json::parse(text, nullptr, false);
      return !text.empty() && !results.is_discarded();
    }, 90s);
    bool printed = reported && eventually([&] { return x11.find_window("Print").has_value(); }, 30s);
    x11.save_screenshot(results_file("desktop-page-services.png"));
    // The print dialog holds the window; end the host the hard way and stop the stack it started.
    std::string stack = read_file(home / "stack-report");
    if (auto at = stack.find("pid="); at != std::string::npos) ::kill(std::stoi(stack.substr(at + 4)), SIGKILL);
    EXPECT_TRUE(reported) << "no " << results_name << "; stderr: " << host.err();
    EXPECT_TRUE(printed) << "window.print() opened no print dialog";
    return results;
  };

  nlohmann::json first = run_probe("probe-results.json");
  EXPECT_EQ(first["secureContext"], true);
  EXPECT_EQ(first["inlineScriptRan"], true);
  EXPECT_EQ(first["evalBlocked"], true);
  EXPECT_EQ(first["clipboard"], "ok");
  EXPECT_NE(first["microphone"], "NotAllowedError");
  EXPECT_TRUE(first["previousVisit"].is_null());
  EXPECT_EQ(read_file(downloads / "report.txt"), "content of report.txt");
  EXPECT_EQ(read_file(downloads / "report (1).txt"), "content of report.txt");
  EXPECT_EQ(read_file(downloads / "escape.txt"), "content of ../escape.txt");
  EXPECT_FALSE(fs::exists(home / "home/escape.txt"));
  EXPECT_TRUE(fs::is_directory(home / "data/com.tullyforge.desktop"));

  nlohmann::json second = run_probe("probe-results (1).json");
  EXPECT_EQ(second["previousVisit"], "seen");
}

// Workspace mode: no manifest beside the host, so it runs `<bootstrap command> run dev` in the checkout and waits for
// the server port and then the UI port. Closing the window stops the bootstrap command's process group: the
// servers it started go with it.
TEST_F(HostWindow, WorkspaceModeRunsTheBootstrapCommandAndWaitsForBothPorts) {
  ReservedPort server_port, client_port;
  fs::path root = fs::canonical(home.path());
  fs::create_directories(root / "checkout/packages");
  write_file(root / "checkout/package.json", "{}");
  fs::create_directories(root / "bin");
  fs::copy_file(TULLY_PROBE_HOST_EXECUTABLE, root / "bin/tullyforge");
  write_script(root / "bin/fake-bootstrap",
               "echo \"args=$*\" > \"$WORKSPACE_REPORT\"\necho \"cwd=$(pwd)\" >> \"$WORKSPACE_REPORT\"\n"
               "\"" FAKE_STACK_PATH "\" & echo \"server=$!\" >> \"$WORKSPACE_REPORT\"\n"
               "PORT=$CLIENT_PORT \"" FAKE_STACK_PATH "\" & echo \"client=$!\" >> \"$WORKSPACE_REPORT\"\n"
               "wait\n");
  std::vector<std::string> env = host_env();
  env.push_back("TULLY_WORKSPACE_ROOT=" + (root / "checkout").string());
  env.push_back("TULLY_STACK_BOOTSTRAP_COMMAND=" + (root / "bin/fake-bootstrap").string());
  env.push_back("PORT=" + std::to_string(server_port.port()));
  env.push_back("CLIENT_PORT=" + std::to_string(client_port.port()));
  env.push_back("WORKSPACE_REPORT=" + (root / "workspace-report").string());
  server_port.release();
  client_port.release();

  Process host(root / "bin/tullyforge", env, home.path());
  std::string success = "TullyForge desktop host: server on http://127.0.0.1:" + std::to_string(server_port.port()) +
                        ", ui on http://127.0.0.1:" + std::to_string(client_port.port()) + "\n";
  bool started = eventually([&] { return host.out().find(success) != std::string::npos; }, 60s);

  std::string report = read_file(root / "workspace-report");
  auto pid_after = [&](const std::string& key) {
    auto at = report.find(key + "=");
    return at == std::string::npos ? -1 : std::stoi(report.substr(at + key.size() + 1));
  };
  pid_t server = pid_after("server"), client = pid_after("client");
  ASSERT_TRUE(started) << "stdout: " << host.out() << "\nstderr: " << host.err();
  EXPECT_EQ(host.out(), "Starting local stack from " + (root / "checkout").string() + "\n" + success);
  EXPECT_NE(report.find("args=run dev\ncwd=" + (root / "checkout").string() + "\n"), std::string::npos) << report;

  std::optional<Window> window = x11.find_window("TullyForge");
  ASSERT_TRUE(window);
  x11.request_close(*window);
  auto status = host.wait_for_exit(30s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  for (pid_t pid : {server, client}) {
    EXPECT_TRUE(pid > 0 && eventually([&] { return has_ended(pid); }, 10s)) << "a server the command started outlived the host";
    if (pid > 0) ::kill(pid, SIGKILL);
  }
  EXPECT_FALSE(is_service_ready_with_address("127.0.0.1", server_port.port()));
  EXPECT_FALSE(is_service_ready_with_address("127.0.0.1", client_port.port()));
}

// A user driving the window through its accessibility tree: waits for a named element (naming what the window shows
// when it never comes), types into it, presses it.
struct WindowUser {
  AccessibleUi& ui;

  AccessibleNode on_screen(AtspiRole role, const std::string& name, std::chrono::milliseconds limit = 30s) {
    AccessibleNode node = ui.wait_for(role, name, limit);
    if (!node) ADD_FAILURE() << "not shown: \"" << name << "\"; the window shows:\n" << ::testing::PrintToString(ui.names());
    return node;
  }
  void fill(AtspiRole role, const std::string& label, const std::string& text) {
    auto field = on_screen(role, label);
    ASSERT_TRUE(field && ui.type_into(field, text)) << label;
  }
  void press(AtspiRole role, const std::string& name) {
    auto target = on_screen(role, name);
    ASSERT_TRUE(target && ui.activate(target)) << name;
  }
};

// A new user's first run, inside the window, driven through what the page shows: setup with a local model server,
// the access key minted with the setup token, the dashboard, a claimed daily challenge, the gamification hub.
TEST_F(HostWindow, NewUserSetsUpClaimsAChallengeAndOpensTheHub) {
  ASSERT_FALSE(is_service_ready_with_address("127.0.0.1", 3000)) << "something already listens on port 3000";
  FakeHttpServer model_server;
  model_server.on("/v1/models", {200, R"({"object":"list","data":[{"id":"llama3.2"},{"id":"mistral"}]})"});
  const std::string setup_token = "window-test-setup-token";
  std::vector<std::string> env = host_env(/*accessible=*/true);
  env.push_back("TULLY_AUTH_SETUP_TOKEN=" + setup_token);
  Process host(TULLY_HOST_EXECUTABLE, env, home.path());
  ASSERT_TRUE(eventually([&] { return host.out().find(kSuccessLine) != std::string::npos; }, 150s)) << host.err();

  ::setenv("DBUS_SESSION_BUS_ADDRESS", x11.bus_address().c_str(), 1);
  AccessibleUi ui("tullyforge", x11.display_name());
  WindowUser user{ui};

  // Setup: profile, local model server, then the key from the setup token.
  user.fill(ATSPI_ROLE_ENTRY, "Your Name", "Alex Rivera");
  user.fill(ATSPI_ROLE_ENTRY, "Current Role (optional)", "Gameplay Programmer");
  user.press(ATSPI_ROLE_PUSH_BUTTON, "Next");
  user.fill(ATSPI_ROLE_ENTRY, "Local endpoint", model_server.base_url() + "/v1");
  user.fill(ATSPI_ROLE_ENTRY, "Local model name", "mistral");
  user.press(ATSPI_ROLE_PUSH_BUTTON, "Next");
  user.fill(ATSPI_ROLE_PASSWORD_TEXT, "Setup token", setup_token);
  user.press(ATSPI_ROLE_PUSH_BUTTON, "Open Workspace");
  // Nothing is recorded yet, so the first recommended step is the résumé page.
  ASSERT_TRUE(user.on_screen(ATSPI_ROLE_LINK, "Dashboard", 60s));
  ASSERT_TRUE(eventually([&] { return !ui.shows(ATSPI_ROLE_PUSH_BUTTON, "Open Workspace"); }, 30s));

  // The page keeps the minted key in its local storage; the test reads it there to act as a feature would.
  fs::path storage = home / "data/com.tullyforge.desktop/localstorage/tullyforge_localhost_0.localstorage";
  std::string key;
  ASSERT_TRUE(eventually([&] { return !(key = read_local_storage(storage, "tully_api_key")).empty(); }, 30s));
  Client stack(3000);
  stack.use_key(key);
  auto profile = stack.get("/api/user/profile").json();
  EXPECT_EQ(profile.value("name", ""), "Alex Rivera");
  EXPECT_EQ(stack.get("/api/settings").json().value("localModelName", ""), "mistral");
  EXPECT_EQ(stack.post("/api/gamification/award-xp", {{"amount", 15}, {"reason", "pipeline_job_search"}}).status, 200);
  auto warm_up = stack.get("/api/gamification/challenges").json().at("challenges").at(0);

  // The dashboard: greeting, pipeline guidance, and the warm-up challenge ready to claim.
  user.press(ATSPI_ROLE_LINK, "Dashboard");
  ASSERT_TRUE(user.on_screen(ATSPI_ROLE_HEADING, "Welcome, Alex Rivera!"));
  x11.save_screenshot(results_file("new-user-dashboard.png"));
  user.press(ATSPI_ROLE_PUSH_BUTTON, "Claim reward for challenge " + warm_up.at("name").get<std::string>());
  EXPECT_TRUE(eventually([&] {
    return stack.get("/api/gamification/challenges").json().at("challenges").at(0).value("completed", false);
  }, 30s)) << "the claim did not reach the stack";

  // The hub shows the level and the claimed challenge.
  user.press(ATSPI_ROLE_LINK, "Gamification");
  ASSERT_TRUE(user.on_screen(ATSPI_ROLE_HEADING, "Gamification Hub"));
  auto progress = stack.get("/api/gamification/progress").json();
  EXPECT_TRUE(user.on_screen(ATSPI_ROLE_HEADING, "Level " + std::to_string(progress.at("level").get<int>())));
  x11.save_screenshot(results_file("new-user-hub.png"));
  EXPECT_GE(progress.at("xp").get<int>(), 15 + warm_up.at("xpReward").get<int>());

  std::optional<Window> window = x11.find_window("TullyForge");
  ASSERT_TRUE(window);
  x11.request_close(*window);
  EXPECT_TRUE(host.wait_for_exit(30s)) << "the host did not exit after its window was closed";
}

// True when some element of the window has an accessible name containing `text`.
bool names_contain(AccessibleUi& ui, const std::string& text) {
  auto names = ui.names();
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) { return name.find(text) != std::string::npos; });
}

// A new user sets up the fake local model server, opens AI Chat from the sidebar and sends a message: the reply shows
// while it streams (the fake holds its last piece) and then in full with its provider and model.
TEST_F(HostWindow, NewUserChatsWithTheAssistantWhileTheReplyStreams) {
  ASSERT_FALSE(is_service_ready_with_address("127.0.0.1", 3000)) << "something already listens on port 3000";
  FakeProvider model_server("openai_compatible.mjs", {"--flavour", "local", "--models", "llama3.2,mistral"});
  const std::string setup_token = "window-test-setup-token";
  std::vector<std::string> env = host_env(/*accessible=*/true);
  env.push_back("TULLY_AUTH_SETUP_TOKEN=" + setup_token);
  Process host(TULLY_HOST_EXECUTABLE, env, home.path());
  ASSERT_TRUE(eventually([&] { return host.out().find(kSuccessLine) != std::string::npos; }, 150s)) << host.err();

  ::setenv("DBUS_SESSION_BUS_ADDRESS", x11.bus_address().c_str(), 1);
  AccessibleUi ui("tullyforge", x11.display_name());
  WindowUser user{ui};

  user.fill(ATSPI_ROLE_ENTRY, "Your Name", "Alex Rivera");
  user.press(ATSPI_ROLE_PUSH_BUTTON, "Next");
  user.fill(ATSPI_ROLE_ENTRY, "Local endpoint", model_server.base_url());
  user.fill(ATSPI_ROLE_ENTRY, "Local model name", "mistral");
  user.press(ATSPI_ROLE_PUSH_BUTTON, "Next");
  user.fill(ATSPI_ROLE_PASSWORD_TEXT, "Setup token", setup_token);
  user.press(ATSPI_ROLE_PUSH_BUTTON, "Open Workspace");
  ASSERT_TRUE(user.on_screen(ATSPI_ROLE_LINK, "AI Chat", 60s));
  ASSERT_TRUE(eventually([&] { return !ui.shows(ATSPI_ROLE_PUSH_BUTTON, "Open Workspace"); }, 30s));

  // Every reply from now on stops before its last piece until the fake is released.
  model_server.force("hold");
  user.press(ATSPI_ROLE_LINK, "AI Chat");
  ASSERT_TRUE(user.on_screen(ATSPI_ROLE_HEADING, "Chat with TullyForge"));
  user.fill(ATSPI_ROLE_ENTRY, "Message to Tully", "Which studios hire tools programmers?");
  user.press(ATSPI_ROLE_PUSH_BUTTON, "Send");

  // The page names the live bubble while it streams (its text is not in the accessibility names): the fake has sent
  // all but its last piece and holds the answer open.
  bool streaming = eventually([&] {
    auto chats = model_server.chat_requests();
    return chats.size() == 1 && names_contain(ui, "Tully, Generating response");
  }, 30s);
  // Let the pieces already received paint before the picture (the picture is looked at, nothing is timed).
  std::this_thread::sleep_for(1s);
  x11.save_screenshot(results_file("desktop-chat-streaming.png"));
  ASSERT_TRUE(streaming) << "no streaming reply shown; the window shows:\n" << ::testing::PrintToString(ui.names());
  auto held = model_server.chat_requests().at(0);
  EXPECT_EQ(held["body"].value("model", ""), "mistral");
  EXPECT_FALSE(held.value("completed", true)) << "the answer was not held";

  model_server.release();
  bool complete = eventually([&] {
    return model_server.chat_requests().at(0).value("completed", false) && !names_contain(ui, "Generating response");
  }, 30s);
  std::this_thread::sleep_for(1s);
  x11.save_screenshot(results_file("desktop-chat-reply.png"));
  EXPECT_TRUE(complete) << "the reply did not complete; the window shows:\n" << ::testing::PrintToString(ui.names());
  EXPECT_TRUE(ui.shows(ATSPI_ROLE_PUSH_BUTTON, "Clear"));

  std::optional<Window> window = x11.find_window("TullyForge");
  ASSERT_TRUE(window);
  x11.request_close(*window);
  EXPECT_TRUE(host.wait_for_exit(30s)) << "the host did not exit after its window was closed";
}

#ifdef TULLY_STACK_EXECUTABLE
// A session logout sends SIGTERM: an exit request, handled like closing the window.
TEST_F(HostWindow, SigtermToTheHostStopsTheStackItStarted) { end_host_with_signal(SIGTERM, "SIGTERM"); }

// SIGKILL (or a crash) leaves the host no say: the stack goes with it through its parent-death signal.
TEST_F(HostWindow, SigkillToTheHostTakesTheStackItStartedAlong) { end_host_with_signal(SIGKILL, "SIGKILL"); }
#endif

// Links the page follows: the web opens in the default browser, the page's blob: URLs and the stack's files in app
// windows, other schemes nowhere; the main window keeps showing the page throughout.
TEST_F(HostWindow, LinksOpenInTheBrowserInAnAppWindowOrNowhere) {
  ASSERT_FALSE(is_service_ready_with_address("127.0.0.1", 3000)) << "something already listens on port 3000";
  fs::path opened = install_recording_browser();
  ASSERT_TRUE(recording_browser_is_the_default()) << "GIO would open https with another program";
  fs::path prefix = fs::canonical(home.path()) / "install";
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "lib/TullyForge/gen/runtime/automation");
  fs::copy_file(TULLY_LINK_PROBE_HOST_EXECUTABLE, prefix / "bin/tullyforge");
  // The fake stack on the stack's usual port: the page links to http://127.0.0.1:3000/….
  write_file(prefix / "lib/TullyForge/gen/runtime/manifest.json",
             R"({"serverExecutable": ")" FAKE_STACK_PATH R"(", "scriptRunnerExecutable": ")" FAKE_STACK_PATH
             R"(", "scraperDir": "automation", "serverHost": "127.0.0.1", "serverPort": 3000, "corsOrigins": []})");
  Process host(prefix / "bin/tullyforge", host_env(/*accessible=*/true), home.path());

  ::setenv("DBUS_SESSION_BUS_ADDRESS", x11.bus_address().c_str(), 1);
  AccessibleUi ui("tullyforge", x11.display_name());
  auto press = [&](AtspiRole role, const std::string& name) {
    AccessibleNode target = ui.wait_for(role, name, 60s);
    ASSERT_TRUE(target) << "not shown: \"" << name << "\"; the window shows:\n"
                        << ::testing::PrintToString(ui.names()) << "\nstderr: " << host.err();
    ASSERT_TRUE(ui.activate(target)) << name;
    std::this_thread::sleep_for(300ms);
  };
  press(ATSPI_ROLE_LINK, "Get Example");
  press(ATSPI_ROLE_LINK, "Read the guide");
  press(ATSPI_ROLE_LINK, "Local file");
  press(ATSPI_ROLE_LINK, "Local file here");
  press(ATSPI_ROLE_LINK, "Data page");
  press(ATSPI_ROLE_LINK, "Stack file");
  press(ATSPI_ROLE_LINK, "Blob link");
  press(ATSPI_ROLE_PUSH_BUTTON, "Open blob");

  std::vector<std::string> expected_urls{"https://get.example.invalid/download?channel=stable",
                                         "https://docs.example.invalid/guide?page=2"};
  EXPECT_TRUE(eventually([&] { return lines_of(read_file(opened)).size() >= expected_urls.size(); }, 30s));
  std::optional<Window> blob_link, blob_window, stack_file;
  EXPECT_TRUE(eventually([&] { return (blob_link = x11.find_window("Blob link page")).has_value(); }, 30s))
      << "the blob: link opened no app window; stderr: " << host.err();
  EXPECT_TRUE(eventually([&] { return (blob_window = x11.find_window("Blob window page")).has_value(); }, 30s))
      << "window.open(blob:) opened no app window; stderr: " << host.err();
  EXPECT_TRUE(eventually([&] { return (stack_file = x11.find_window("http://127.0.0.1:3000/health")).has_value(); }, 30s))
      << "the stack's URL opened no app window; stderr: " << host.err();
  x11.save_screenshot(results_file("desktop-links.png"));

  std::vector<std::string> seen = lines_of(read_file(opened));
  std::sort(seen.begin(), seen.end());
  std::sort(expected_urls.begin(), expected_urls.end());
  EXPECT_EQ(seen, expected_urls) << "only the web goes to the browser";
  EXPECT_TRUE(ui.shows(ATSPI_ROLE_HEADING, "Link probe")) << "the main window left the page";
  EXPECT_EQ(host.err().find("channel=stable"), std::string::npos) << "a URL's query reached the log";
  EXPECT_EQ(host.err().find("check=1"), std::string::npos) << "a URL's query reached the log";

  // An app window closes on its own; the application goes on until its main window closes.
  if (blob_window) {
    x11.request_close(*blob_window);
    EXPECT_TRUE(eventually([&] { return !x11.find_window("Blob window page"); }, 30s));
    EXPECT_FALSE(host.wait_for_exit(2s)) << "closing an app window ended the application";
  }
  std::optional<Window> main_window = x11.find_window("TullyForge");
  ASSERT_TRUE(main_window);
  x11.request_close(*main_window);
  auto status = host.wait_for_exit(30s);
  ASSERT_TRUE(status) << "the host did not exit after its main window was closed";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  std::cout << "host stderr:\n" << host.err() << std::endl;
}

#ifdef TULLY_STACK_EXECUTABLE
// The setup page's "Get Ollama" link (target="_blank") opens the default browser, and setup stays where it was.
TEST_F(HostWindow, GetOllamaOnTheSetupPageOpensTheSystemBrowser) {
  ASSERT_FALSE(is_service_ready_with_address("127.0.0.1", 3000)) << "something already listens on port 3000";
  fs::path opened = install_recording_browser();
  ASSERT_TRUE(recording_browser_is_the_default()) << "GIO would open https with another program";
  Process host(TULLY_HOST_EXECUTABLE, host_env(/*accessible=*/true), home.path());
  ASSERT_TRUE(eventually([&] { return host.out().find(kSuccessLine) != std::string::npos; }, 150s)) << host.err();

  ::setenv("DBUS_SESSION_BUS_ADDRESS", x11.bus_address().c_str(), 1);
  AccessibleUi ui("tullyforge", x11.display_name());
  auto on_screen = [&](AtspiRole role, const std::string& name) {
    AccessibleNode node = ui.wait_for(role, name, 60s);
    if (!node) ADD_FAILURE() << "not shown: \"" << name << "\"; the window shows:\n" << ::testing::PrintToString(ui.names());
    return node;
  };
  auto name_field = on_screen(ATSPI_ROLE_ENTRY, "Your Name");
  ASSERT_TRUE(name_field && ui.type_into(name_field, "Alex Rivera"));
  auto next = on_screen(ATSPI_ROLE_PUSH_BUTTON, "Next");
  ASSERT_TRUE(next && ui.activate(next));
  auto get_ollama = on_screen(ATSPI_ROLE_LINK, "Open the Ollama website in a new tab");
  ASSERT_TRUE(get_ollama && ui.activate(get_ollama));

  EXPECT_TRUE(eventually([&] { return !read_file(opened).empty(); }, 30s)) << "stderr: " << host.err();
  x11.save_screenshot(results_file("desktop-setup-get-ollama.png"));
  EXPECT_EQ(lines_of(read_file(opened)), std::vector<std::string>{"https://ollama.com/"});
  EXPECT_TRUE(ui.shows(ATSPI_ROLE_ENTRY, "Local endpoint")) << "setup left its AI step";

  std::optional<Window> window = x11.find_window("TullyForge");
  ASSERT_TRUE(window);
  x11.request_close(*window);
  EXPECT_TRUE(host.wait_for_exit(30s)) << "the host did not exit after its window was closed";
}
#endif

#ifdef TULLY_STACK_EXECUTABLE
// A sentence typed into a cover letter, and the window closed through the window manager before autosave's 1.2 s
// have passed: the host lets the page store it before it ends the stack, and after a restart the letter holds it.
// The page is busy with the last keys when the close comes: a close that does not wait for its answer loses them.
TEST_F(HostWindow, ClosingRightAfterTypingInACoverLetterKeepsTheText) {
  ASSERT_FALSE(is_service_ready_with_address("127.0.0.1", 3000)) << "something already listens on port 3000";
  FakeHttpServer model_server;
  model_server.on("/v1/models", {200, R"({"object":"list","data":[{"id":"llama3.2"}]})"});
  const std::string setup_token = "window-test-setup-token";
  std::vector<std::string> env = host_env(/*accessible=*/true);
  env.push_back("TULLY_AUTH_SETUP_TOKEN=" + setup_token);
  std::optional<Process> host;
  host.emplace(TULLY_HOST_EXECUTABLE, env, home.path());
  ASSERT_TRUE(eventually([&] { return host->out().find(kSuccessLine) != std::string::npos; }, 150s)) << host->err();

  ::setenv("DBUS_SESSION_BUS_ADDRESS", x11.bus_address().c_str(), 1);
  AccessibleUi ui("tullyforge", x11.display_name());
  WindowUser user{ui};

  user.fill(ATSPI_ROLE_ENTRY, "Your Name", "Alex Rivera");
  user.press(ATSPI_ROLE_PUSH_BUTTON, "Next");
  user.fill(ATSPI_ROLE_ENTRY, "Local endpoint", model_server.base_url() + "/v1");
  user.press(ATSPI_ROLE_PUSH_BUTTON, "Next");
  user.fill(ATSPI_ROLE_PASSWORD_TEXT, "Setup token", setup_token);
  user.press(ATSPI_ROLE_PUSH_BUTTON, "Open Workspace");
  ASSERT_TRUE(user.on_screen(ATSPI_ROLE_LINK, "Cover Letter", 60s));
  ASSERT_TRUE(eventually([&] { return !ui.shows(ATSPI_ROLE_PUSH_BUTTON, "Open Workspace"); }, 30s));

  fs::path storage = home / "data/com.tullyforge.desktop/localstorage/tullyforge_localhost_0.localstorage";
  std::string key;
  ASSERT_TRUE(eventually([&] { return !(key = read_local_storage(storage, "tully_api_key")).empty(); }, 30s));
  std::string id;
  {
    Client stack(3000);
    stack.use_key(key);
    auto created = stack.post("/api/cover-letters", {{"company", "Nimbus Forge"}, {"position", "Tools Programmer"},
                                                     {"content", {{"body", "Dear team."}}}});
    ASSERT_EQ(created.status, 201) << created.body;
    id = created.json().value("id", "");
  }

  user.press(ATSPI_ROLE_LINK, "Cover Letter");
  user.press(ATSPI_ROLE_LINK, "Tools Programmer");
  const std::string sentence = "Closing mid sentence keeps this";
  auto editor = user.on_screen(ATSPI_ROLE_ENTRY, "Cover-letter content editor");
  ASSERT_TRUE(editor);
  // type_into returns as soon as the editor shows what it typed. The last word goes in unchecked and the close follows
  // at once: the page is still busy with those keys, and autosave (1.2 s after the last key) has not run.
  ASSERT_TRUE(ui.type_into(editor, "Closing mid sentence keeps"));
  ui.type(" this");
  std::optional<Window> window = x11.find_window("TullyForge");
  ASSERT_TRUE(window);
  x11.request_close(*window);
  auto status = host->wait_for_exit(30s);
  if (!status) x11.save_screenshot(results_file("cover-letter-not-closed.png"));
  ASSERT_TRUE(status) << "the host did not exit after its window was closed\n" << host->err();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  std::string first_run = host->err();

  // A fresh host and stack on the same data: the letter holds the sentence and the editor shows it.
  host.emplace(TULLY_HOST_EXECUTABLE, env, home.path());
  ASSERT_TRUE(eventually([&] { return host->out().find(kSuccessLine) != std::string::npos; }, 150s)) << host->err();
  Client stack(3000);
  stack.use_key(key);
  std::string stored = stack.get("/api/cover-letters/" + id).json().at("content").dump();
  EXPECT_NE(stored.find(sentence), std::string::npos) << "stored: " << stored << "\nfirst run:\n" << first_run;
  AccessibleUi again("tullyforge", x11.display_name());
  auto link = again.wait_for(ATSPI_ROLE_LINK, "Cover Letter", 60s);
  ASSERT_TRUE(link && again.activate(link));
  auto card = again.wait_for(ATSPI_ROLE_LINK, "Tools Programmer", 30s);
  ASSERT_TRUE(card && again.activate(card));
  ASSERT_TRUE(again.wait_for(ATSPI_ROLE_ENTRY, "Cover-letter content editor", 30s));
  std::this_thread::sleep_for(1s);  // let the editor paint before the picture (looked at, never timed)
  x11.save_screenshot(results_file("cover-letter-editor.png"));

  window = x11.find_window("TullyForge");
  ASSERT_TRUE(window);
  x11.request_close(*window);
  EXPECT_TRUE(host->wait_for_exit(30s)) << "the host did not exit after its window was closed";
}
#endif

#ifdef TULLY_STACK_EXECUTABLE
// A new user adds a Greenhouse board and a Lever company (the fake boards, through the settings as the settings page
// stores them) and presses "Refresh Jobs" on the empty job board: the board shows the postings as cards beside its
// filters.
TEST_F(HostWindow, JobBoardRefreshFillsTheBoardWithCards) {
  ASSERT_FALSE(is_service_ready_with_address("127.0.0.1", 3000)) << "something already listens on port 3000";
  FakeJobBoards boards;
  FakeHttpServer model_server;
  model_server.on("/v1/models", {200, R"({"object":"list","data":[{"id":"llama3.2"}]})"});
  const std::string setup_token = "window-test-setup-token";
  std::vector<std::string> env = host_env(/*accessible=*/true);
  env.push_back("TULLY_AUTH_SETUP_TOKEN=" + setup_token);
  Process host(TULLY_HOST_EXECUTABLE, env, home.path());
  ASSERT_TRUE(eventually([&] { return host.out().find(kSuccessLine) != std::string::npos; }, 150s)) << host.err();

  ::setenv("DBUS_SESSION_BUS_ADDRESS", x11.bus_address().c_str(), 1);
  AccessibleUi ui("tullyforge", x11.display_name());
  WindowUser user{ui};

  user.fill(ATSPI_ROLE_ENTRY, "Your Name", "Alex Rivera");
  user.press(ATSPI_ROLE_PUSH_BUTTON, "Next");
  user.fill(ATSPI_ROLE_ENTRY, "Local endpoint", model_server.base_url() + "/v1");
  user.press(ATSPI_ROLE_PUSH_BUTTON, "Next");
  user.fill(ATSPI_ROLE_PASSWORD_TEXT, "Setup token", setup_token);
  user.press(ATSPI_ROLE_PUSH_BUTTON, "Open Workspace");
  ASSERT_TRUE(user.on_screen(ATSPI_ROLE_LINK, "Jobs", 60s));
  ASSERT_TRUE(eventually([&] { return !ui.shows(ATSPI_ROLE_PUSH_BUTTON, "Open Workspace"); }, 30s));

  fs::path storage = home / "data/com.tullyforge.desktop/localstorage/tullyforge_localhost_0.localstorage";
  std::string key;
  ASSERT_TRUE(eventually([&] { return !(key = read_local_storage(storage, "tully_api_key")).empty(); }, 30s));
  Client stack(3000);
  stack.use_key(key);
  nlohmann::json providers = {
      {"greenhouseApiBaseUrl", boards.base_url()},
      {"leverApiBaseUrl", boards.base_url()},
      {"greenhouseBoards", {{{"board", "riotgames"}, {"company", "Riot Games"}, {"enabled", true}}}},
      {"leverCompanies", {{{"slug", "tinyfox"}, {"company", "Tiny Fox"}, {"enabled", true}}}}};
  auto saved = stack.put("/api/settings", {{"automationSettings", {{"jobProviders", providers}}}});
  ASSERT_EQ(saved.status, 200) << saved.body;

  user.press(ATSPI_ROLE_LINK, "Jobs");
  ASSERT_TRUE(user.on_screen(ATSPI_ROLE_HEADING, "No jobs loaded yet"));
  user.press(ATSPI_ROLE_PUSH_BUTTON, "Refresh Jobs");
  // The fixtures' five postings with a title, each a card linking to its detail, and the filters beside them.
  for (const std::string card : {"Junior Level Designer at Tiny Fox", "Environment Artist at Riot Games",
                                 "Senior Gameplay Programmer at Riot Games", "Gameplay Engineer (Contract) at Tiny Fox",
                                 "Community Manager at Riot Games"}) {
    EXPECT_TRUE(user.on_screen(ATSPI_ROLE_LINK, "Open job details for " + card, 60s));
  }
  EXPECT_TRUE(user.on_screen(ATSPI_ROLE_CHECK_BOX, "Remote Only"));
  EXPECT_TRUE(user.on_screen(ATSPI_ROLE_PUSH_BUTTON, "Refresh the job feed"));
  std::this_thread::sleep_for(1s);  // let the cards paint before the picture (looked at, never timed)
  x11.save_screenshot(results_file("job-board.png"));
  EXPECT_EQ(stack.get("/api/jobs").json().at("jobs").size(), 5u);

  std::optional<Window> window = x11.find_window("TullyForge");
  ASSERT_TRUE(window);
  x11.request_close(*window);
  EXPECT_TRUE(host.wait_for_exit(30s)) << "the host did not exit after its window was closed";
}
#endif
