// The migration runner: numbered migrations applied in order at start-up. The list itself is the domain's
// (domain/schema.cpp); a migration is never edited once released: change the schema by appending the next number.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "store/database.hpp"

namespace tully::store {

struct Migration {
  int version;            // 1, 2, 3, … without gaps
  std::string_view name;  // what it adds, for the log
  std::string_view sql;
};

// Brings the database to the newest version, each migration in its own transaction together with the new
// PRAGMA user_version, so a kill between two migrations resumes cleanly. Refuses a database from a newer build.
void migrate(Database& db, std::span<const Migration> list);

// Start-up repairs for what a SIGKILL can leave behind (e.g. runs still marked running). Each runs once per start,
// after the migrations, in one transaction with the others.
using StartupRepair = std::function<void(Database&)>;
void add_startup_repair(StartupRepair repair);
void run_startup_repairs(Database& db);

}  // namespace tully::store
