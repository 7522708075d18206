#include "store/migrations.hpp"

#include <mutex>
#include <string>
#include <vector>

#include "util/log.hpp"

namespace tully::store {
namespace {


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

void migrate(Database& db, std::span<const Migration> list) {
  int current = db.read([&] { return user_version(db); });
  // The list is taken as ascending, so its last version is the newest; an empty list gives 0,
  // which refuses any database already migrated.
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
    // Copied under the lock so the repairs run without holding repairs_mutex.
    list = repairs();
  }
  // A repair that throws rolls back the writes of every repair, and the exception propagates.
  db.transaction([&] {
    for (auto& repair : list) repair(db);
  });
}

}  // namespace tully::store
