/*
 * Tests readiness probing. is_service_ready_with_address tries one connection.
 * wait_for_service_port repeats that probe on a WaitClock until it succeeds or 120 s pass.
 * wait_for_service_port_or_process_exit also stops when the given child exits. VirtualClock
 * supplies a WaitClock whose sleep moves time forward instantly, so the tests assert exact elapsed
 * times and probe counts without real waiting. ReservedPort gives a port that refuses connections
 * until listen().
 */
#include "service_ready.h"

#include <gtest/gtest.h>

#include "net_support.h"

using namespace tully;
using namespace tully::testing;
using namespace std::chrono_literals;

namespace {

// Virtual time: sleeping advances it at once and may trigger an action at a given moment.
struct VirtualClock {
  std::chrono::steady_clock::time_point start{};
  std::chrono::steady_clock::time_point now = start;
  // Counts sleeps, which are the waits between probes.
  int probes_slept = 0;
  // Optional hook run after each sleep with the elapsed time. The tests use it to open a port at a
  // chosen moment.
  std::function<void(std::chrono::milliseconds)> on_time;

  // Both lambdas capture this, so the VirtualClock must outlive every use of the WaitClock it
  // returns.
  WaitClock clock() {
    return {[this] { return now; },
            [this](std::chrono::milliseconds d) {
              now += d;
              ++probes_slept;
              if (on_time) on_time(std::chrono::duration_cast<std::chrono::milliseconds>(now - start));
            }};
  }
  std::chrono::milliseconds elapsed() const { return std::chrono::duration_cast<std::chrono::milliseconds>(now - start); }
};

ChildProcess run_shell(const std::string& script) {
  auto child = spawn_child({"/bin/sh", {"-c", script}, "/", environment_with({})});
  EXPECT_TRUE(child.ok());
  return std::move(child.value());
}

}  // namespace

TEST(ReadinessProbe, ReadyOnlyWhileSomethingListens) {
  ReservedPort port;
  EXPECT_FALSE(is_service_ready_with_address("127.0.0.1", port.port()));
  port.listen();
  EXPECT_TRUE(is_service_ready_with_address("127.0.0.1", port.port()));
  // "localhost" reaches the same loopback listener as 127.0.0.1.
  EXPECT_TRUE(is_service_ready_with_address("localhost", port.port()));
}

TEST(WaitForServicePort, ProbesAtOnceThenEveryQuarterSecond) {
  ReservedPort port;
  port.listen();
  VirtualClock time;
  EXPECT_TRUE(wait_for_service_port("127.0.0.1", port.port(), time.clock()).ok());
  // An open port is seen by the first probe, which runs before any sleep.
  EXPECT_EQ(time.elapsed(), 0ms);

  ReservedPort late;
  VirtualClock later;
  // Sleeps come in 250 ms steps, so the fourth one reaches 1000 ms and opens the port. The next
  // probe succeeds with no further sleep.
  later.on_time = [&](std::chrono::milliseconds t) {
    if (t == 1000ms) late.listen();
  };
  EXPECT_TRUE(wait_for_service_port("127.0.0.1", late.port(), later.clock()).ok());
  EXPECT_EQ(later.elapsed(), 1000ms);  // seen by the probe right after the port opened, well within 1.25 s
}

TEST(WaitForServicePort, GivesUpAfter120Seconds) {
  ReservedPort port;
  VirtualClock time;
  auto waited = wait_for_service_port("127.0.0.1", port.port(), time.clock());
  ASSERT_FALSE(waited.ok());
  EXPECT_EQ(waited.error().message, "Timed out waiting for service on 127.0.0.1:" + std::to_string(port.port()));
  // 120 s at 250 ms per sleep is exactly 480 sleeps. An elapsed time of exactly 120 s shows no
  // sleep runs past the deadline.
  EXPECT_EQ(time.elapsed(), 120s);
  EXPECT_EQ(time.probes_slept, 480);
}

TEST(WaitForServicePortOrProcessExit, ReportsHowAnEarlyExitEnded) {
  ReservedPort port;
  // An exit code is reported as "status code N". Death by a signal, here SIGSEGV, is reported as
  // "an unknown termination signal".
  const std::pair<std::string, std::string> cases[] = {
      {"exit 3", "status code 3"},
      {"exit 0", "status code 0"},
      {"kill -SEGV $$", "an unknown termination signal"},
  };
  for (const auto& [script, status] : cases) {
    ChildProcess child = run_shell(script);
    // No clock is passed, so real time is used. The shells exit at once, so no long wait follows.
    auto waited = wait_for_service_port_or_process_exit("127.0.0.1", port.port(), child);
    ASSERT_FALSE(waited.ok()) << script;
    EXPECT_EQ(waited.error().message, "Bundled desktop server exited before opening 127.0.0.1:" +
                                          std::to_string(port.port()) + " with " + status);
  }
}

TEST(WaitForServicePortOrProcessExit, AnsweringPortWinsAndTimeoutLeavesTheChildRunning) {
  ReservedPort open;
  open.listen();
  ChildProcess exited = run_shell("exit 7");
  (void)exited.wait();
  // The child has already exited, but the port answers, so the wait succeeds and the port wins.
  EXPECT_TRUE(wait_for_service_port_or_process_exit("127.0.0.1", open.port(), exited).ok());

  ReservedPort closed;
  ChildProcess silent = run_shell("exec sleep 600");
  VirtualClock time;
  auto waited = wait_for_service_port_or_process_exit("127.0.0.1", closed.port(), silent, time.clock());
  ASSERT_FALSE(waited.ok());
  EXPECT_EQ(waited.error().message, "Timed out waiting for service on 127.0.0.1:" + std::to_string(closed.port()));
  // A timeout does not stop the child: try_wait succeeds with no exit status yet, so the test
  // kills and reaps it itself.
  auto still_running = silent.try_wait();
  ASSERT_TRUE(still_running.ok());
  EXPECT_FALSE(still_running.value());
  ASSERT_TRUE(silent.kill().ok());
  (void)silent.wait();
}
