#include "store/migrations.hpp"

#include <mutex>
#include <string>
#include <vector>

#include "util/log.hpp"

namespace tully::store {
namespace {

constexpr Migration kMigrations[] = {
    {1, "documents, access keys, secrets",
     R"sql(
CREATE TABLE documents (
  name TEXT PRIMARY KEY,
  body TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE access_keys (
  id TEXT PRIMARY KEY,
  key_hash TEXT NOT NULL UNIQUE,
  created_at TEXT NOT NULL
);
CREATE TABLE secrets (
  name TEXT PRIMARY KEY,
  sealed BLOB NOT NULL,
  updated_at TEXT NOT NULL
);
)sql"},
    {2, "workspace search index",
     R"sql(
CREATE TABLE search_documents (
  rowid INTEGER PRIMARY KEY,
  type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  title TEXT NOT NULL,
  subtitle TEXT NOT NULL,
  snippet TEXT NOT NULL,
  UNIQUE (type, entity_id)
);
CREATE VIRTUAL TABLE search_fts USING fts5(
  title, subtitle, snippet,
  content='search_documents', content_rowid='rowid',
  tokenize='unicode61 remove_diacritics 2'
);
CREATE TRIGGER search_documents_ai AFTER INSERT ON search_documents BEGIN
  INSERT INTO search_fts(rowid, title, subtitle, snippet) VALUES (new.rowid, new.title, new.subtitle, new.snippet);
END;
CREATE TRIGGER search_documents_ad AFTER DELETE ON search_documents BEGIN
  INSERT INTO search_fts(search_fts, rowid, title, subtitle, snippet)
    VALUES ('delete', old.rowid, old.title, old.subtitle, old.snippet);
END;
CREATE TRIGGER search_documents_au AFTER UPDATE ON search_documents BEGIN
  INSERT INTO search_fts(search_fts, rowid, title, subtitle, snippet)
    VALUES ('delete', old.rowid, old.title, old.subtitle, old.snippet);
  INSERT INTO search_fts(rowid, title, subtitle, snippet) VALUES (new.rowid, new.title, new.subtitle, new.snippet);
END;
)sql"},
    {3, "progression: XP, streaks, action log, achievements, daily challenge claims",
     R"sql(
CREATE TABLE gamification_progress (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  xp INTEGER NOT NULL,
  current_streak INTEGER NOT NULL,
  longest_streak INTEGER NOT NULL,
  last_active_date TEXT NOT NULL
);
CREATE TABLE gamification_counters (
  name TEXT PRIMARY KEY,
  value INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE gamification_actions (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  action TEXT NOT NULL,
  xp INTEGER NOT NULL,
  occurred_at TEXT NOT NULL,
  local_day TEXT NOT NULL
);
CREATE INDEX gamification_actions_by_day ON gamification_actions (local_day);
CREATE TABLE gamification_achievements (
  id TEXT PRIMARY KEY,
  unlocked_at TEXT NOT NULL,
  local_day TEXT NOT NULL,
  xp_reward INTEGER NOT NULL
);
CREATE TABLE gamification_challenge_claims (
  local_day TEXT NOT NULL,
  challenge_id TEXT NOT NULL,
  completed_at TEXT NOT NULL,
  xp_reward INTEGER NOT NULL,
  PRIMARY KEY (local_day, challenge_id)
) WITHOUT ROWID;
)sql"},
};

std::mutex repairs_mutex;
std::vector<StartupRepair>& repairs() {
  static std::vector<StartupRepair> list;
  return list;
}

int user_version(Database& db) {
  auto statement = db.prepare("PRAGMA user_version");
  return statement.step() ? static_cast<int>(statement.integer(0)) : 0;
}

}  // namespace

std::span<const Migration> migrations() { return kMigrations; }

void migrate(Database& db, std::span<const Migration> list) {
  int current = db.read([&] { return user_version(db); });
  int newest = list.empty() ? 0 : list.back().version;
  if (current > newest)
    throw DatabaseError("the database was written by a newer TullyForge (schema " + std::to_string(current) +
                        ", this build knows " + std::to_string(newest) + ")");
  for (const auto& migration : list) {
    if (migration.version <= current) continue;
    db.transaction([&] {
      // Checked again inside the write lock: another process may have migrated meanwhile.
      if (user_version(db) >= migration.version) return;
      db.exec(migration.sql);
      db.exec("PRAGMA user_version = " + std::to_string(migration.version));
    });
    log_info("database migrated to " + std::to_string(migration.version) + " (" + std::string(migration.name) + ")");
  }
}

void add_startup_repair(StartupRepair repair) {
  std::lock_guard lock(repairs_mutex);
  repairs().push_back(std::move(repair));
}

void run_startup_repairs(Database& db) {
  std::vector<StartupRepair> list;
  {
    std::lock_guard lock(repairs_mutex);
    list = repairs();
  }
  db.transaction([&] {
    for (auto& repair : list) repair(db);
  });
}

}  // namespace tully::store
