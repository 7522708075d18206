/*
 * Tests the startup failure log and dialog text. format_startup_log_entry renders one entry as
 * seven key lines and a blank line. write_startup_log appends entries to a single file under
 * LOCALAPPDATA, else TMPDIR, else /tmp. report_failure prints the message to stderr and returns
 * dialog text that names the log only when writing it succeeded. The remaining tests check the
 * arch value and the clamping of times before 1970.
 */
#include "startup_log.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include "app_config.h"
#include "failure_report.h"
#include "runtime_manifest.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace tully;
using namespace tully::testing;

// The caller gives the timestamp, kind, exe, both processor values and the message; os and arch
// are added by the formatter. The message is kept verbatim, blank line included, so a blank line
// alone cannot mark the end of an entry.
TEST(StartupLog, EntryIsSevenLinesAndAnEmptyOne) {
  std::string text = format_startup_log_entry(
      {1765000000, "startup failure", "/opt/tf/bin/tullyforge", "<unavailable>", "AMD64",
       "TullyForge could not start.\n\nTimed out waiting for service on 127.0.0.1:3000"});
  EXPECT_EQ(text,
            "[1765000000] startup failure\n"
            "os=linux\n"
            "arch=" + std::string(config::kTargetArch) + "\n"
            "exe=/opt/tf/bin/tullyforge\n"
            "processor_architecture=<unavailable>\n"
            "processor_architecture_wow64=AMD64\n"
            "message=TullyForge could not start.\n\nTimed out waiting for service on 127.0.0.1:3000\n"
            "\n");
}

// arch= names the processor of the build target; for a native build that is the machine the tests run on.
TEST(StartupLog, ArchIsTheBuildTargetsProcessor) {
  // Maps uname's machine name onto kTargetArch's spelling: i386 to i686 become x86, armv* becomes
  // arm, ppc64 and ppc64le become powerpc64. Names like x86_64 and aarch64 are compared as they
  // are.
  struct utsname machine {};
  ASSERT_EQ(::uname(&machine), 0);
  std::string running = machine.machine;
  if (running.size() == 4 && running[0] == 'i' && running.ends_with("86")) running = "x86";  // i386 … i686
  if (running.starts_with("armv")) running = "arm";
  if (running == "ppc64" || running == "ppc64le") running = "powerpc64";
  EXPECT_EQ(config::kTargetArch, running);
}

TEST(StartupLog, ClockBefore1970CountsAsZero) {
  using std::chrono::system_clock;
  // A time one day before the epoch gives 0 rather than a negative count.
  EXPECT_EQ(seconds_since_epoch(system_clock::time_point(std::chrono::seconds(-86400))), 0);
  EXPECT_EQ(seconds_since_epoch(system_clock::time_point(std::chrono::seconds(42))), 42);
}

TEST(StartupLog, BaseFolderIsLocalAppDataElseTheTemporaryDirectory) {
  // With both variables set, LOCALAPPDATA wins. The inner scopes then unset one variable after the
  // other to reach each fallback.
  ScopedEnv local("LOCALAPPDATA", "/data/local"), tmpdir("TMPDIR", "/var/tmp/me");
  EXPECT_EQ(startup_log_path(), fs::path("/data/local/TullyForge/logs/desktop-startup.log"));
  {
    ScopedEnv no_local("LOCALAPPDATA", std::nullopt);
    EXPECT_EQ(startup_log_path(), fs::path("/var/tmp/me/TullyForge/logs/desktop-startup.log"));
    ScopedEnv no_tmpdir("TMPDIR", std::nullopt);
    EXPECT_EQ(startup_log_path(), fs::path("/tmp/TullyForge/logs/desktop-startup.log"));
  }
}

TEST(StartupLog, EntriesAreAppendedToOneFile) {
  TempDir tmp;
  ScopedEnv local("LOCALAPPDATA", tmp.path().string());
  // An unset PROCESSOR_ARCHITECTURE is written as <unavailable>, and PROCESSOR_ARCHITEW6432 is
  // copied verbatim into processor_architecture_wow64.
  ScopedEnv arch("PROCESSOR_ARCHITECTURE", std::nullopt), wow("PROCESSOR_ARCHITEW6432", "x86");
  auto first = write_startup_log("startup failure", "first");
  auto second = write_startup_log("builder failure", "second\nline");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, tmp / "TullyForge/logs/desktop-startup.log");
  // Both calls return the same path because the second entry is appended to the same file.
  EXPECT_EQ(*second, *first);

  std::string exe = current_executable().value().string();
  std::string text = read_file(*first);
  std::string tail = "os=linux\narch=" + std::string(config::kTargetArch) + "\nexe=" + exe +
                     "\nprocessor_architecture=<unavailable>\nprocessor_architecture_wow64=x86\n";
  // Entries are split at the first "\n\n[", the closing blank line followed by the next entry's
  // bracket. Adding 2 keeps that blank line in the first entry.
  auto break_at = text.find("\n\n[");
  ASSERT_NE(break_at, std::string::npos);
  std::string entry1 = text.substr(0, break_at + 2), entry2 = text.substr(break_at + 2);
  EXPECT_TRUE(entry1.starts_with("[") && entry1.find("] startup failure\n" + tail + "message=first\n\n") !=
                                             std::string::npos)
      << entry1;
  EXPECT_TRUE(entry2.find("] builder failure\n" + tail + "message=second\nline\n\n") != std::string::npos) << entry2;
}

TEST(FailureReport, DialogNamesTheLogOnlyWhenItWasWritten) {
  TempDir tmp;
  // The startup prefix and a blank line go in front of the given reason.
  std::string message = startup_failure_message("Timed out waiting for service on 127.0.0.1:3000");
  EXPECT_EQ(message, "TullyForge could not start.\n\nTimed out waiting for service on 127.0.0.1:3000");
  {
    ScopedEnv local("LOCALAPPDATA", tmp.path().string());
    ::testing::internal::CaptureStderr();
    std::string dialog = report_failure("startup failure", message);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), message + "\n");
    // With the log written, the dialog adds a blank line and the log's path after the message.
    EXPECT_EQ(dialog, message + "\n\nStartup log: " + (tmp / "TullyForge/logs/desktop-startup.log").string());
  }
  // A base folder that is a file cannot hold the log folder: no path, and the dialog shows the bare message.
  write_file(tmp / "not-a-dir", "");
  ScopedEnv local("LOCALAPPDATA", (tmp / "not-a-dir").string());
  // Creating the log folder under a plain file fails, so no path is returned.
  EXPECT_FALSE(write_startup_log("startup failure", message));
  ::testing::internal::CaptureStderr();
  std::string builder = builder_failure_message("cannot open the display");
  // With no log written, the dialog is the builder message alone, while stderr still gets it with
  // a newline.
  EXPECT_EQ(report_failure("builder failure", builder), "TullyForge desktop host failed to initialize: cannot open the display");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), builder + "\n");
}
