/*
 * Tests how ProcessManager holds one child: set_child stores a ChildProcess, shutdown ends and
 * reaps it, and a second shutdown on the emptied slot prints nothing. Children are started through
 * /bin/sh with no overrides, and each outcome is checked from outside the manager, with kill(pid,
 * 0) and the state letter in /proc. When a held child is replaced, the earlier one is let go
 * without a signal, so that test kills and reaps it itself.
 */
#include "process_manager.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <fstream>
#include <thread>

using namespace tully;
using namespace std::chrono_literals;

namespace {

// Starts /bin/sh -c script in / with an empty override set; a failed spawn is recorded as a test
// failure before the value is taken.
ChildProcess run_shell(const std::string& script) {
  auto child = spawn_child({"/bin/sh", {"-c", script}, "/", environment_with({})});
  EXPECT_TRUE(child.ok());
  return std::move(child.value());
}

// True once the pid names no process at all: the child ended and was reaped (a zombie still counts as present).
bool is_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// The state letter sits two characters after the last ')', because the command name inside the
// parentheses may itself hold spaces or ')'. For example, "123 (sleep) S 1 ..." gives 'S'. An
// unreadable or missing file gives '?'.
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  return close == std::string::npos ? '?' : text[close + 2];
}

}  // namespace

// The child ignores SIGTERM, yet it must be gone after shutdown, so shutdown has to end it some
// other way.
TEST(ProcessManager, ChildThatIgnoresSigtermStillEndsAndIsReaped) {
  ProcessManager manager;
  // An ignored disposition survives exec, so sleep itself ignores SIGTERM.
  ChildProcess child = run_shell("trap '' TERM; exec sleep 600");
  pid_t pid = child.pid();
  manager.set_child(std::move(child));
  EXPECT_TRUE(manager.has_child());

  ::testing::internal::CaptureStderr();
  manager.shutdown();
  manager.shutdown();  // the exit event after the exit request: the slot is already empty
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(is_gone(pid));
  EXPECT_FALSE(manager.has_child());
}

TEST(ProcessManager, ChildThatAlreadyDiedIsReapedWithoutAMessage) {
  ProcessManager manager;
  ChildProcess child = run_shell("exit 0");
  pid_t pid = child.pid();
  manager.set_child(std::move(child));
  // Polls up to 500 times at 10 ms, about 5 s, until the child is a zombie. shutdown then meets a
  // process that has exited but has not been reaped.
  for (int i = 0; i < 500 && process_state(pid) != 'Z'; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(process_state(pid), 'Z');

  ::testing::internal::CaptureStderr();
  manager.shutdown();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(is_gone(pid));
  EXPECT_FALSE(manager.has_child());
}

TEST(ProcessManager, ReplacedChildIsReleasedWithoutBeingStopped) {
  ProcessManager manager;
  ChildProcess first = run_shell("exec sleep 600");
  pid_t first_pid = first.pid();
  ChildProcess second = run_shell("exec sleep 600");
  pid_t second_pid = second.pid();
  manager.set_child(std::move(first));
  manager.set_child(std::move(second));
  manager.shutdown();

  EXPECT_TRUE(is_gone(second_pid));
  // The replaced child still exists after shutdown. Adopting its pid in a fresh ChildProcess lets
  // the test kill and reap it so no sleep is left behind.
  EXPECT_EQ(::kill(first_pid, 0), 0);
  ChildProcess untracked(first_pid);
  ASSERT_TRUE(untracked.kill().ok());
  (void)untracked.wait();
}
