// A stack SIGKILLed in the middle of a run: after the restart the run reads as interrupted with its terminal error
// event at the end of its log, the run waiting behind it as not started, and the channel replays the log.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "support/test_runs.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

using nlohmann::json;

// The child's data directory is passed in this variable, and its presence is what lets the
// disabled test below act as the child stack.
constexpr const char* kChildDir = "TULLY_RUN_KILL_CHILD_DIR";

// The child and the restarted stack both build their config from the same directory with auth off,
// so the restarted stack reads what the killed child stored.
Config child_config(const std::filesystem::path& dir) {
  Config config = test_config(dir);
  config.auth_disabled = true;
  return config;
}

// The child process: a stack whose runs report progress until they are stopped. Run only by the test below.
TEST(RunKill, DISABLED_ChildStackServesUntilKilled) {
  // In an ordinary run with disabled tests enabled, the variable is absent and the test skips
  // instead of serving forever.
  const char* dir = std::getenv(kChildDir);
  if (!dir) GTEST_SKIP();
  Stack stack(child_config(dir));
  // Each run of this kind reports a progress event every 5 ms until cancelled. A SIGKILL gives the
  // loop no chance to see the stop, so the run is still live in the store when the process dies.
  stack.services().run_kinds.add(test_kind([](const runs::RunJob&, runs::RunReporter& reporter, std::stop_token cancel) {
    for (int i = 0; !cancel.stop_requested(); ++i) {
      reporter.progress("step", "Step " + std::to_string(i) + ".");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return succeeded();
  }));
  stack.start();
  // start_child scans for "listening on port " followed by digits and a newline. The flush matters
  // because stdout is a pipe here, and buffered output would leave the parent blocked on read.
  std::printf("\nlistening on port %u\n", static_cast<unsigned>(stack.port()));
  std::fflush(stdout);
  // Only the parent's SIGKILL ends this process, so none of the stack's shutdown code runs.
  for (;;) ::pause();
}

// A port of 0 means the child's listening line has not been read yet.
struct Child {
  pid_t pid = -1;
  uint16_t port = 0;
};

// The child re-executes the test binary through /proc/self/exe, filtered to the disabled child
// test, with stdout sent into the pipe. If exec fails, the child exits with 127, the pipe reaches
// EOF, and the parent throws with whatever was read.
Child start_child(const std::filesystem::path& dir) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::setenv(kChildDir, dir.c_str(), 1);
    ::execl("/proc/self/exe", "tully-stack-tests", "--gtest_filter=RunKill.DISABLED_ChildStackServesUntilKilled",
            "--gtest_also_run_disabled_tests", nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  // Output is accumulated because the listening line can arrive split across several reads.
  std::string log;
  char buffer[512];
  Child child{pid, 0};
  // A read that returns 0 or less means the child closed stdout or exited before reporting a port.
  while (child.port == 0) {
    ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    log.append(buffer, static_cast<std::size_t>(n));
    // The parser waits for the newline so that every digit has arrived. The offset 18 is the
    // length of the marker text: for "listening on port 40123\n", stoi reads 40123.
    auto at = log.find("listening on port ");
    if (at != std::string::npos && log.find('\n', at) != std::string::npos)
      child.port = static_cast<uint16_t>(std::stoi(log.substr(at + 18)));
  }
  ::close(out[0]);
  if (child.port == 0) throw std::runtime_error("the child stack did not start: " + log);
  return child;
}

// A trigger whose connection the kill cuts.
std::thread trigger(uint16_t port, const std::string& target) {
  // The port and target are captured by value because the thread runs past this call.
  return std::thread([port, target] {
    try {
      Client(port).post("/api/automation/scrape", {{"target", target}});
    } catch (const std::exception&) {
    }
  });
}

// The child is killed while one run streams events and a second waits behind it. A fresh stack on
// the same directory must then repair both runs.
TEST(RunKill, ARunKilledMidwayReadsInterruptedAfterTheRestartAndItsLogReplays) {
  ::signal(SIGPIPE, SIG_IGN);
  // The child and the restarted stack share this directory.
  const auto dir = fresh_temp_dir("tully-run-kill");
  auto child = start_child(dir);
  Client client(child.port);
  auto running = trigger(child.port, "studios");
  std::string id;
  // The test waits for more than 20 events so that the kill lands mid-run, with a log long enough
  // to exercise the replay.
  ASSERT_TRUE(eventually([&] {
    auto list = client.get("/api/automation/runs?status=running").json();
    if (list.empty()) return false;
    id = list[0].at("id");
    return client.get("/api/automation/runs/" + id + "/events").json().size() > 20;
  }));
  // The second trigger comes while the first run is still going, and the test expects exactly one
  // pending run as a result.
  auto waiting = trigger(child.port, "jobs_grackle");
  ASSERT_TRUE(eventually([&] { return client.get("/api/automation/runs?status=pending").json().size() == 1; }));
  const std::string waiting_id = client.get("/api/automation/runs?status=pending").json()[0].at("id");

  ::kill(child.pid, SIGKILL);
  ::waitpid(child.pid, nullptr, 0);
  // The joins return because the child's death ends both requests, and the threads swallow the
  // resulting errors.
  running.join();
  waiting.join();

  // Startup repair runs here, before any request is made.
  RunningStack restarted(child_config(dir));
  Client after(restarted.port());
  const json run = after.get("/api/automation/runs/" + id).json();
  EXPECT_EQ(run.at("status"), "error");
  EXPECT_TRUE(run.at("aborted").get<bool>());
  EXPECT_EQ(run.at("error").at("code"), "AUTOMATION_RUNTIME_ERROR");
  EXPECT_EQ(run.at("error").at("message"), "Run interrupted: TullyForge stopped while it was running.");
  EXPECT_EQ(run.at("error").at("details").at("reason"), "interrupted");
  EXPECT_FALSE(run.at("completedAt").is_null());

  const json events = after.get("/api/automation/runs/" + id + "/events").json();
  // The sequences must be contiguous from 0, so the appended error event follows the last stored
  // event with no gap.
  for (std::size_t i = 0; i < events.size(); ++i) ASSERT_EQ(events[i].at("sequence"), static_cast<int>(i));
  EXPECT_EQ(events.back().at("eventType"), "error");
  // The final event must carry the same error object as the run record.
  EXPECT_EQ(events.back().at("error"), run.at("error"));

  const json not_started = after.get("/api/automation/runs/" + waiting_id).json();
  EXPECT_EQ(not_started.at("status"), "cancelled");
  EXPECT_EQ(not_started.at("error").at("message"), "Run not started: TullyForge stopped before its turn came.");
  EXPECT_EQ(after.get("/api/automation/runs/" + waiting_id + "/events").json().back().at("status"), "cancelled");

  // After subscribing, the socket must deliver every stored event in order, each identical to the
  // one from the HTTP list.
  WebSocket socket(restarted.port(), "/api/ws/automation", "tullyforge://localhost");
  socket.send_text(json{{"type", "subscribe"}, {"runId", id}}.dump());
  std::size_t replayed = 0;
  while (replayed < events.size()) {
    auto frame = socket.read_text();
    ASSERT_TRUE(frame) << "the replay stopped after " << replayed << " events";
    EXPECT_EQ(json::parse(*frame), events[replayed]);
    ++replayed;
  }
  // The error_code overload keeps a cleanup failure from throwing at the end of the test.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace tully::testing
