// Compiled statements are reused: a statement handed back must behave exactly like a freshly prepared one.
#include <gtest/gtest.h>

#include "domain/gamification/test_support.hpp"
#include "store/data_version.hpp"

namespace tully::store {
namespace {

class StatementCache : public ::testing::Test {
 protected:
  domain::testing::TempDatabase temp;
  Database& db = temp.db();

  void SetUp() override {
    db.exec("CREATE TABLE numbers (n INTEGER)");
    db.transaction([&] {
      for (int n = 1; n <= 3; ++n) db.prepare("INSERT INTO numbers (n) VALUES (?1)").bind(1, n).run();
    });
  }
};

TEST_F(StatementCache, AReusedStatementStartsOverWithoutItsOldBindings) {
  {
    auto first = db.prepare("SELECT ?1, n FROM numbers ORDER BY n");
    first.bind(1, "kept?");
    ASSERT_TRUE(first.step());  // left in the middle of its rows
  }
  auto again = db.prepare("SELECT ?1, n FROM numbers ORDER BY n");
  ASSERT_TRUE(again.step());
  EXPECT_TRUE(again.is_null(0));
  EXPECT_EQ(again.integer(1), 1);
}

TEST_F(StatementCache, TheSameSqlRunsInsideItsOwnLoop) {
  std::vector<std::int64_t> pairs;
  auto outer = db.prepare("SELECT n FROM numbers WHERE n >= ?1 ORDER BY n");
  outer.bind(1, 2);
  while (outer.step()) {
    auto inner = db.prepare("SELECT n FROM numbers WHERE n >= ?1 ORDER BY n");
    inner.bind(1, outer.integer(0));
    while (inner.step()) pairs.push_back(outer.integer(0) * 10 + inner.integer(0));
  }
  EXPECT_EQ(pairs, (std::vector<std::int64_t>{22, 23, 33}));
}

// A statement dropped in the middle of its rows must not keep its read snapshot while it waits for reuse: the
// connection would go on seeing the data as it was.
TEST_F(StatementCache, AStatementLeftMidwaySeesAnotherConnectionsLaterCommit) {
  db.read([&] {
    auto count = db.prepare("SELECT count(*) FROM numbers, numbers AS again");
    ASSERT_TRUE(count.step());
  });
  Database other(db.file());
  other.transaction([&] { other.prepare("INSERT INTO numbers (n) VALUES (4)").run(); });
  auto count = db.prepare("SELECT count(*) FROM numbers, numbers AS again");
  ASSERT_TRUE(count.step());
  EXPECT_EQ(count.integer(0), 16);
}

TEST_F(StatementCache, TheDataVersionMovesWithEveryWriteAndIsWithheldInsideATransaction) {
  const auto before = data_version(db);
  ASSERT_TRUE(before);
  EXPECT_EQ(data_version(db), before);  // reading changes nothing

  db.transaction([&] {
    db.prepare("UPDATE numbers SET n = n").run();
    EXPECT_FALSE(data_version(db));  // what is written here may still roll back
  });
  const auto after_own = data_version(db);
  EXPECT_NE(after_own, before);

  Database other(db.file());
  other.transaction([&] { other.prepare("DELETE FROM numbers WHERE n = 1").run(); });
  EXPECT_NE(data_version(db), after_own);

  // Another connection to the same file, even with the same counts, is never taken for this one.
  EXPECT_NE(data_version(other)->connection, data_version(db)->connection);
}

}  // namespace
}  // namespace tully::store
