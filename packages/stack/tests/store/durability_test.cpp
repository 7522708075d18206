// A writer process is SIGKILLed at random moments; every write it acknowledged must survive, and the database must
// stay intact. The writer is this test binary re-executed in child mode, so it uses the stack's real storage code.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>

#include "store/database.hpp"
#include "store/documents.hpp"
#include "domain/schema.hpp"
#include "store/migrations.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

constexpr const char* kChildDirVariable = "TULLY_DURABILITY_CHILD_DIR";
constexpr int kAckFd = 3;  // acknowledgements; the child's standard output carries the test framework's report

std::unique_ptr<store::Database> open_like_the_stack(const std::filesystem::path& dir) {
  auto db = std::make_unique<store::Database>(dir / "tullyforge.db");
  store::migrate(*db, domain::schema_migrations());
  store::run_startup_repairs(*db);
  return db;
}

// Child mode: write numbered rows as fast as possible; report each number once its transaction has committed.
TEST(DurabilityChild, Writer) {
  const char* dir = std::getenv(kChildDirVariable);
  if (!dir) GTEST_SKIP() << "runs only as the durability test's child";
  store::Database db(std::filesystem::path(dir) / "tullyforge.db");
  store::migrate(db, domain::schema_migrations());
  store::run_startup_repairs(db);
  int64_t next = 0;
  db.read([&] {
    auto last = db.prepare("SELECT count(*) FROM documents WHERE name LIKE 'w-%'");
    if (last.step()) next = last.integer(0);
  });
  for (;; ++next) {
    // Two tables in one transaction: either both rows exist afterwards or neither.
    db.transaction([&] {
      store::save_document(db, "w-" + std::to_string(next), {{"n", next}, {"pad", std::string(512, 'x')}});
      db.prepare("INSERT INTO secrets (name, sealed, updated_at) VALUES (?, ?, '')")
          .bind(1, "w-" + std::to_string(next))
          .bind_blob(2, std::string(64, 's'))
          .run();
    });
    std::string line = std::to_string(next) + "\n";
    if (::write(kAckFd, line.data(), line.size()) < 0) return;
  }
}

TEST(Durability, AcknowledgedWritesSurviveTwentySigkills) {
  auto dir = fresh_temp_dir("tully-durability");
  std::mt19937 random(std::random_device{}());
  std::set<int64_t> acknowledged;
  // Set before forking: between fork and exec only async-signal-safe calls are allowed.
  ::setenv(kChildDirVariable, dir.c_str(), 1);

  for (int round = 0; round < 20; ++round) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int ack = ::dup(out[1]);  // moved to kAckFd without clobbering either end of the pipe on the way
      ::close(out[0]);
      ::close(out[1]);
      ::dup2(ack, kAckFd);
      if (ack != kAckFd) ::close(ack);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::execl("/proc/self/exe", "durability-writer", "--gtest_filter=DurabilityChild.Writer", nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    // Kill after a random number of acknowledgements, at a random point inside the next write.
    int wanted = std::uniform_int_distribution(1, 60)(random);
    std::string pending;
    int seen = 0;
    char buffer[4096];
    while (seen < wanted) {
      ssize_t n = ::read(out[0], buffer, sizeof buffer);
      ASSERT_GT(n, 0) << "the writer stopped early";
      pending.append(buffer, static_cast<size_t>(n));
      for (size_t newline; (newline = pending.find('\n')) != std::string::npos; pending.erase(0, newline + 1)) {
        acknowledged.insert(std::stoll(pending.substr(0, newline)));
        ++seen;
      }
    }
    ::usleep(std::uniform_int_distribution(0, 3000)(random));
    ::kill(child, SIGKILL);
    // Lines already in the pipe were acknowledged before the kill: collect them too.
    while (true) {
      ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
    }
    for (size_t newline; (newline = pending.find('\n')) != std::string::npos; pending.erase(0, newline + 1))
      acknowledged.insert(std::stoll(pending.substr(0, newline)));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;

    auto opened = open_like_the_stack(dir);
    auto& db = *opened;
    db.read([&] {
      auto check = db.prepare("PRAGMA integrity_check");
      ASSERT_TRUE(check.step());
      EXPECT_EQ(check.text(0), "ok") << "round " << round;
      std::set<int64_t> documents, secrets;
      auto rows = db.prepare("SELECT name FROM documents WHERE name LIKE 'w-%'");
      while (rows.step()) documents.insert(std::stoll(rows.text(0).substr(2)));
      auto sealed = db.prepare("SELECT name FROM secrets WHERE name LIKE 'w-%'");
      while (sealed.step()) secrets.insert(std::stoll(sealed.text(0).substr(2)));
      EXPECT_EQ(documents, secrets) << "a transaction was torn in round " << round;
      for (int64_t n : acknowledged) ASSERT_TRUE(documents.count(n)) << "acknowledged write " << n << " lost in round " << round;
    });
  }
  ::unsetenv(kChildDirVariable);
  EXPECT_GE(acknowledged.size(), 20u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tully::testing
