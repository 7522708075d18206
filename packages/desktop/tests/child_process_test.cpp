#include "child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "process_manager.h"
#include "test_support.h"

using namespace tully;
using namespace tully::testing;
using namespace std::chrono_literals;

namespace {

// Orphans of this test are re-parented to the test process instead of init, so it can see how they ended.
class AdoptsOrphans : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
  void TearDown() override { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }

  // How an adopted orphan ended, once it did within the limit.
  static std::optional<int> wait_for_orphan(pid_t pid, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int raw = 0;
      if (::waitpid(pid, &raw, WNOHANG) == pid) return raw;  // ECHILD until it has been re-parented
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  static pid_t read_pid(const std::filesystem::path& file) {
    for (int i = 0; i < 500; ++i) {
      std::string text = read_file(file);
      if (!text.empty() && text.back() == '\n') return std::stoi(text);
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }
};

}  // namespace

// A host that is killed (or crashes) cannot stop its child: the kernel does, through the parent-death signal.
TEST_F(AdoptsOrphans, ChildIsKilledWhenTheProcessThatStartedItDies) {
  TempDir tmp;
  pid_t host = ::fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    auto child = spawn_child({"/bin/sh", {"-c", "echo $$ > \"$0\"; exec sleep 600", (tmp / "pid").string()}, "/",
                              environment_with({})});
    if (!child) ::_exit(1);
    for (;;) ::pause();
  }
  pid_t child = read_pid(tmp / "pid");
  ASSERT_GT(child, 0);

  ::kill(host, SIGKILL);
  ::waitpid(host, nullptr, 0);
  auto ended = wait_for_orphan(child, 10s);
  if (!ended) ::kill(child, SIGKILL);
  ASSERT_TRUE(ended) << "the child outlived the process that started it";
  EXPECT_TRUE(WIFSIGNALED(*ended) && WTERMSIG(*ended) == SIGKILL);
}

// Stopping the child stops its process group: what a workspace's `npm run dev` started goes with it.
TEST_F(AdoptsOrphans, StoppingTheChildStopsWhatItStartedInItsGroup) {
  TempDir tmp;
  ProcessManager manager;
  auto child = spawn_child({"/bin/sh", {"-c", "sleep 600 & echo $! > \"$0\"; wait", (tmp / "pid").string()}, "/",
                            environment_with({})});
  ASSERT_TRUE(child.ok()) << child.error().message;
  manager.set_child(std::move(child.value()));
  pid_t grandchild = read_pid(tmp / "pid");
  ASSERT_GT(grandchild, 0);

  manager.shutdown();
  auto ended = wait_for_orphan(grandchild, 10s);
  if (!ended) ::kill(grandchild, SIGKILL);
  ASSERT_TRUE(ended) << "the grandchild outlived the stopped child";
  EXPECT_TRUE(WIFSIGNALED(*ended) && WTERMSIG(*ended) == SIGKILL);
}

TEST(ChildProcess, FailuresBeforeTheProgramRunsAreReportedWithTheSystemsText) {
  TempDir tmp;
  write_file(tmp / "not-executable", "#!/bin/sh\n");
  auto missing = spawn_child({"no-such-program-anywhere", {}, "/", environment_with({})});
  auto not_executable = spawn_child({(tmp / "not-executable").string(), {}, "/", environment_with({})});
  auto missing_folder = spawn_child({"/bin/true", {}, tmp / "missing", environment_with({})});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "No such file or directory");
  ASSERT_FALSE(not_executable.ok());
  EXPECT_EQ(not_executable.error().message, "Permission denied");
  ASSERT_FALSE(missing_folder.ok());
  EXPECT_EQ(missing_folder.error().message, "No such file or directory");
}
