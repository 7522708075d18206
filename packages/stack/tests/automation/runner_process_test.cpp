// The runner process against real processes: hostile NDJSON scripts in the runner's place, and the real runner with
// Debian's chromium for the ways a run is ended from outside.
#include "automation/runner_process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "automation/process_tree.hpp"
#include "automation/runner_messages.hpp"
#include "util/crypto.hpp"

namespace tully::automation {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The fixtures root comes from a compile definition. The hostile script and its working directory
// live under runner/.
const fs::path kFixtures = fs::path(TULLY_STACK_TEST_FIXTURES) / "runner";

// Members initialise in declaration order, so root and run_id exist before dir is built from them.
// Each folder gets a unique root and run id, and the destructor removes the whole root.
struct RunFolder {
  fs::path root = fs::temp_directory_path() / ("tully-runner-" + new_uuid());
  std::string run_id = new_uuid();
  fs::path dir = root / "runs" / run_id;
  RunFolder() { fs::create_directories(dir); }
  ~RunFolder() { fs::remove_all(root); }
};

// The job names the browser found on PATH. The input object is passed through as given, and the
// hostile cases put their case name in it.
Json job_for(const RunFolder& folder, Json input, const std::string& kind = "noop") {
  return {{"kind", kind},       {"runId", folder.run_id},
          {"runDir", folder.dir.string()},
          {"deadline", 0},      {"browser", {{"executablePath", default_chromium_path(std::getenv("PATH"))},
                                             {"headless", true}}},
          {"input", std::move(input)}};
}

// The deadline is an absolute wall-clock time from now. All other limits keep their defaults
// unless a test overrides them.
RunnerLimits limits_in(std::chrono::seconds time) {
  RunnerLimits limits;
  limits.deadline = std::chrono::system_clock::now() + time;
  return limits;
}

// These cases run the fixture script under the test's node binary, with the fixture directory as
// the working directory.
RunnerCommand hostile_command() {
  RunnerCommand command;
  command.node = TULLY_TEST_NODE;
  command.entry = kFixtures / "hostile_runner.mjs";
  command.working_dir = kFixtures;
  command.browser = "/nonexistent-browser";
  return command;
}

// Signal 0 only probes whether the pid exists, and ESRCH means it does not. A zombie still exists
// to kill, so a child counts as gone only once it has also been reaped.
bool gone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

struct Recorded {
  std::vector<RunnerMessage> messages;
  RunnerExit exit;
  pid_t sleeper = 0;
};

// Every message is recorded. The progress message whose action is "sleeper" carries the pid of the
// script's detached process in its message text; if that text is missing, stoi reads "0". The
// empty token means nothing cancels these runs.
Recorded run_hostile(const RunFolder& folder, const std::string& which, RunnerLimits limits = limits_in(30s)) {
  Recorded recorded;
  recorded.exit = run_runner(
      hostile_command(), job_for(folder, {{"case", which}}), limits,
      [&](const RunnerMessage& message) {
        if (message.type == "progress" && message.body.value("action", "") == "sleeper")
          recorded.sleeper = std::stoi(message.body.value("message", "0"));
        recorded.messages.push_back(message);
      },
      {});
  return recorded;
}

// The check requires that no process marked with this run id remains and that the detached process
// has ended. The ASSERT returns only from this helper, so the caller's later checks still run.
void expect_nothing_left(const RunFolder& folder, pid_t sleeper) {
  EXPECT_TRUE(marked_processes({folder.run_id}).empty());
  ASSERT_GT(sleeper, 0) << "the script did not start its detached process";
  EXPECT_TRUE(gone(sleeper)) << "the run's detached process " << sleeper << " survived or was not reaped";
}

// Each case makes the script commit one fault. The runner must stop at that fault with the
// expected reason and code, relay nothing after it, and leave no process behind.
TEST(RunnerProtocol, EachFaultEndsTheRunWithItsCodeAndNoProcessLeft) {
  struct Case {
    const char* name;
    RunnerExit::Reason reason;
    const char* code;
    const char* message_part;
    std::size_t handled;  // messages passed on before the fault (the first is the script's own "sleeper")
    // These defaults are 20,000 lines and 32 MiB of output. Only the flood cases lower them.
    std::size_t max_lines = 20'000;
    std::size_t max_bytes = 32 * 1024 * 1024;
  };
  using R = RunnerExit::Reason;
  const Case cases[] = {
      {"not_json", R::protocol_error, "SCRIPT_PROTOCOL_ERROR", "line 3 is not JSON", 2},
      {"too_long", R::protocol_error, "SCRIPT_PROTOCOL_ERROR", "line 3 is longer than 262144 bytes", 2},
      {"endless_line", R::protocol_error, "SCRIPT_PROTOCOL_ERROR", "line 2 is longer than", 1},
      {"unknown_type", R::protocol_error, "SCRIPT_PROTOCOL_ERROR", "line 2 has an unknown message type 'explode'", 1},
      {"not_an_object", R::protocol_error, "SCRIPT_PROTOCOL_ERROR", "line 2 is not a message object", 1},
      {"deep_nesting", R::protocol_error, "SCRIPT_PROTOCOL_ERROR", "line 2 is not JSON", 1},
      {"missing_field", R::output_invalid, "SCRIPT_OUTPUT_INVALID", "line 2 (progress): action is missing", 1},
      {"over_long_field", R::output_invalid, "SCRIPT_OUTPUT_INVALID", "message must be text of 0 to 2000", 1},
      {"wrong_type", R::output_invalid, "SCRIPT_OUTPUT_INVALID", "complete must be true or false", 1},
      {"flood", R::protocol_error, "SCRIPT_PROTOCOL_ERROR", "more than 100 lines", 100, 100},
      // 2000 bytes end inside line 52 whatever the length of the sleeper's pid
      {"flood", R::protocol_error, "SCRIPT_PROTOCOL_ERROR", "more than 2000 bytes", 51, 20'000, 2000},
      {"second_result", R::protocol_error, "SCRIPT_PROTOCOL_ERROR", "line 3 is a second result", 1},
      {"after_result", R::protocol_error, "SCRIPT_PROTOCOL_ERROR", "line 3 comes after the result", 1},
      {"no_result", R::protocol_error, "SCRIPT_PROTOCOL_ERROR", "exited without a result", 2},
      {"crash", R::crashed, "AUTOMATION_RUNTIME_ERROR", "(exit code 3): TypeError: boom while reading", 1},
      {"signal", R::crashed, "AUTOMATION_RUNTIME_ERROR", "(exit code 139)", 1},
  };
  // Each case gets a fresh folder and run id, so the marker check sees only that case's processes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFolder folder;
    RunnerLimits limits = limits_in(30s);
    limits.max_lines = c.max_lines;
    limits.max_bytes = c.max_bytes;
    auto run = run_hostile(folder, c.name, limits);
    EXPECT_EQ(run.exit.reason, c.reason);
    EXPECT_EQ(run.exit.code, c.code);
    // Only a substring is checked, because the full message can include parts that vary, such as
    // pids.
    EXPECT_NE(run.exit.message.find(c.message_part), std::string::npos) << run.exit.message;
    EXPECT_LE(run.exit.message.size(), 400u) << "the message quotes at most a short excerpt";
    EXPECT_EQ(run.messages.size(), c.handled) << "nothing after the fault is passed on";
    expect_nothing_left(folder, run.sleeper);
  }
}

// The example shows how an excerpt is reduced: the long run after "tully_" is cut to a single
// ellipsis, and each control byte (\x01 and \n) becomes "?".
TEST(RunnerProtocol, ExcerptsAndCrashLinesCarryNoKeys) {
  EXPECT_EQ(sanitised_excerpt("key tully_abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG\x01\n"), "key tully_…??");
  RunFolder folder;
  auto run = run_hostile(folder, "crash");
  // The crash case exits with code 3, and the token text it writes must not appear in the exit
  // message.
  EXPECT_EQ(run.exit.exit_code, 3);
  EXPECT_EQ(run.exit.message.find("abcdefghijklmnop0123"), std::string::npos) << run.exit.message;
}

TEST(RunnerProcess, AValidRunPassesItsMessagesInOrderAndReturnsTheResult) {
  RunFolder folder;
  auto run = run_hostile(folder, "valid");
  EXPECT_EQ(run.exit.reason, RunnerExit::Reason::result);
  EXPECT_TRUE(run.exit.code.empty());
  ASSERT_TRUE(run.exit.result);
  EXPECT_EQ((*run.exit.result)["data"]["ok"], 1);
  ASSERT_EQ(run.messages.size(), 4u);
  EXPECT_EQ(run.messages[1].type, "browser_ready");
  EXPECT_EQ(run.messages[3].type, "listing");
  EXPECT_EQ(run.messages[3].line, 4u);
  EXPECT_EQ(run.messages[3].body["posting"]["title"], "Gameplay Engineer");
  EXPECT_EQ(run.exit.exit_code, 0);
  EXPECT_GE(run.exit.execution_ms, 0);
  expect_nothing_left(folder, run.sleeper);  // a run that ended well is cleaned up as well
}

// A secret-looking variable is set in the test process to check that it does not reach the runner.
// The script reports only HOME, PATH and TULLY_RUN_ID.
TEST(RunnerProcess, TheRunnerGetsACleanEnvironmentWithItsMarker) {
  ::setenv("OPENAI_API_KEY", "sk-secret-for-the-test", 1);
  RunFolder folder;
  auto run = run_hostile(folder, "environment");
  ::unsetenv("OPENAI_API_KEY");
  ASSERT_TRUE(run.exit.result);
  EXPECT_EQ((*run.exit.result)["data"]["env"], Json::array({"HOME", "PATH", "TULLY_RUN_ID"}));
  // The path is canonicalised because the script reports its resolved working directory, while the
  // fixture path may contain links or "..".
  EXPECT_EQ((*run.exit.result)["data"]["cwd"], fs::canonical(kFixtures).string());
  EXPECT_FALSE(fs::exists(folder.dir / "profile")) << "the temporary profile is removed after the run";
}

// The script writes far more than the cap to stderr. The log at runDir/runner.log must reach 256
// KiB and may exceed it by at most 64 bytes.
TEST(RunnerProcess, StderrGoesToALogCappedAt256KB) {
  RunFolder folder;
  auto run = run_hostile(folder, "stderr_spam");
  EXPECT_EQ(run.exit.reason, RunnerExit::Reason::result);
  EXPECT_EQ(run.exit.stderr_log, folder.dir / "runner.log");
  auto size = fs::file_size(run.exit.stderr_log);
  EXPECT_GE(size, 256u * 1024);
  EXPECT_LE(size, 256u * 1024 + 64);
}

// The sleeper message returns early, so the throw happens on the next message. A RunnerAbort keeps
// its own code, any other exception becomes AUTOMATION_RUNTIME_ERROR, and both end the run as
// aborted with its processes cleaned up.
TEST(RunnerProcess, AHandlerCanEndTheRunAndAThrowingHandlerDoesNotEscape) {
  for (bool domain_abort : {true, false}) {
    RunFolder folder;
    pid_t sleeper = 0;
    auto exit = run_runner(
        hostile_command(), job_for(folder, {{"case", "hold"}}), limits_in(30s),
        [&](const RunnerMessage& message) {
          if (message.body.value("action", "") == "sleeper") {
            sleeper = std::stoi(message.body.value("message", "0"));
            return;
          }
          if (domain_abort) throw RunnerAbort{"OUTPUT_PERSISTENCE_ERROR", "Could not store the run's events."};
          throw std::runtime_error("disk full");
        },
        {});
    EXPECT_EQ(exit.reason, RunnerExit::Reason::aborted);
    EXPECT_EQ(exit.code, domain_abort ? "OUTPUT_PERSISTENCE_ERROR" : "AUTOMATION_RUNTIME_ERROR");
    expect_nothing_left(folder, sleeper);
  }
}

// Because node cannot be found, no script output exists, and the message has to name the missing
// path.
TEST(RunnerProcess, ARunnerThatCannotStartIsASpawnFailure) {
  RunFolder folder;
  RunnerCommand command = hostile_command();
  command.node = "/nonexistent/node";
  auto exit = run_runner(command, job_for(folder, {{"case", "valid"}}), limits_in(10s), [](const RunnerMessage&) {}, {});
  EXPECT_EQ(exit.reason, RunnerExit::Reason::spawn_failed);
  EXPECT_EQ(exit.code, "AUTOMATION_RUNTIME_ERROR");
  EXPECT_NE(exit.message.find("/nonexistent/node"), std::string::npos) << exit.message;
}

// The real runner with chromium: each way of ending a live run from outside leaves nothing of it behind.
TEST(RunnerChromium, CancelTimeOutAndMemoryLimitEndEveryProcessOfTheRun) {
  struct Case {
    const char* name;
    RunnerExit::Reason reason;
    const char* code;
  };
  const Case cases[] = {
      {"cancel", RunnerExit::Reason::cancelled, "AUTOMATION_CANCELLED"},
      {"time-out", RunnerExit::Reason::timed_out, "AUTOMATION_TIMEOUT"},
      {"memory limit", RunnerExit::Reason::memory_limit, "AUTOMATION_RUNTIME_ERROR"},
  };
  // The default Config is given only the browser path, and runner_command builds the real runner
  // from it.
  Config config;
  config.chromium_path = default_chromium_path(std::getenv("PATH"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFolder folder;
    // Every job holds for 60 s. The time-out case gets a 15 s deadline so that the deadline ends
    // the run first.
    RunnerLimits limits = limits_in(std::string(c.name) == "time-out" ? 15s : 60s);
    if (std::string(c.name) == "memory limit") limits.memory_limit_mb = 64;  // node and chromium together hold more
    std::stop_source cancel;
    std::vector<pid_t> seen;
    bool chromium_seen = false;
    auto exit = run_runner(
        runner_command(config), job_for(folder, {{"holdMs", 60'000}}), limits,
        [&](const RunnerMessage& message) {
          // At browser_ready, the test snapshots the run's marked processes and looks for a
          // browser among them by name. The cancel case then requests the stop from inside this
          // handler.
          if (message.type != "browser_ready") return;
          seen = marked_processes({folder.run_id});
          for (pid_t pid : seen) {
            // /proc/<pid>/comm holds the process's command name on one line.
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::string name;
            std::getline(comm, name);
            if (name.find("chrom") != std::string::npos) chromium_seen = true;
          }
          if (std::string(c.name) == "cancel") cancel.request_stop();
        },
        cancel.get_token());
    EXPECT_EQ(exit.reason, c.reason) << exit.message << exit.result.value_or(Json()).dump();
    EXPECT_EQ(exit.code, c.code);
    if (c.reason == RunnerExit::Reason::memory_limit) {
      EXPECT_EQ(exit.details["limitMb"], 64);
    }
    if (c.reason != RunnerExit::Reason::memory_limit) {  // the memory limit may trip before the page is open
      EXPECT_TRUE(chromium_seen) << "the run never had a browser to end";
    }
    // 128 + SIGKILL is 137, so each way of ending the run kills the runner with SIGKILL.
    EXPECT_EQ(exit.exit_code, 128 + SIGKILL);
    EXPECT_TRUE(marked_processes({folder.run_id}).empty());
    // Every pid seen at browser_ready, browser processes included, must be gone.
    for (pid_t pid : seen) EXPECT_TRUE(gone(pid)) << "process " << pid << " of the run survived";
  }
}

// The no-op job with empty input succeeds and relays only browser_ready.
TEST(RunnerChromium, TheNoopJobOpensAPageAndSucceeds) {
  Config config;
  config.chromium_path = default_chromium_path(std::getenv("PATH"));
  RunFolder folder;
  std::vector<std::string> types;
  auto exit = run_runner(runner_command(config), job_for(folder, Json::object()), limits_in(60s),
                         [&](const RunnerMessage& message) { types.push_back(message.type); }, {});
  EXPECT_EQ(exit.reason, RunnerExit::Reason::result) << exit.message;
  ASSERT_TRUE(exit.result);
  EXPECT_EQ((*exit.result)["success"], true);
  EXPECT_EQ(types, std::vector<std::string>{"browser_ready"});
  EXPECT_TRUE(marked_processes({folder.run_id}).empty());
}

// Two sleeps carry different run markers, and killing by one id must leave the other running.
TEST(MarkedProcesses, TheStartupRepairKillsOnlyTheNamedRuns) {
  auto start_marked = [](const std::string& run_id) {
    std::string marker = "TULLY_RUN_ID=" + run_id;  // prepared before the fork: the test process has threads
    char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("300"), nullptr};
    // The marker is the sleep's only environment variable, and it is what marked_processes matches
    // on.
    char* envp[] = {marker.data(), nullptr};
    // Between fork and exec, the child makes only setpgid and execve, then calls _exit if exec
    // fails.
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);
      ::execve("/bin/sleep", argv, envp);
      ::_exit(127);
    }
    return pid;
  };
  std::string stale = new_uuid(), other = new_uuid();
  pid_t stale_pid = start_marked(stale), other_pid = start_marked(other);
  // The loop polls for at most 200 × 10 ms = 2 s, until both ids are found.
  for (int i = 0; i < 200 && (marked_processes({stale}).empty() || marked_processes({other}).empty()); ++i)
    std::this_thread::sleep_for(10ms);  // until both have exec'd

  kill_marked_processes({stale});
  EXPECT_TRUE(gone(stale_pid));
  EXPECT_FALSE(gone(other_pid));
  // The survivor must be the only process found under its own id.
  EXPECT_EQ(marked_processes({other}), std::vector<pid_t>{other_pid});

  kill_marked_processes({other});
  EXPECT_TRUE(gone(other_pid));
}

}  // namespace
}  // namespace tully::automation
