// Shared by the progression tests: a fresh, fully migrated database file, and a fixed time zone.
#pragma once

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "domain/gamification/clock.hpp"
#include "domain/gamification/progress_store.hpp"
#include "store/database.hpp"
#include "domain/schema.hpp"
#include "store/migrations.hpp"

namespace tully::domain::testing {

// Sets the process TZ for its lifetime and calls tzset so local-time conversions use the new zone.
// On destruction it restores the previous value, or removes TZ if there was none. Copying is
// deleted so one scope restores exactly once.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // The old value is copied into a string because setenv may overwrite the buffer getenv
    // returned.
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (previous_) setenv("TZ", previous_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

// A database file in its own temporary folder, removed afterwards.
class TempDatabase {
 public:
  TempDatabase() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tully-gamification-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in the writable buffer and creates a uniquely named folder.
    dir_ = mkdtemp(pattern.data());
    db_ = std::make_unique<store::Database>(dir_ / "tully.db");
    store::migrate(*db_, domain::schema_migrations());
  }
  ~TempDatabase() {
    // The database is closed before its folder is deleted.
    db_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  store::Database& db() { return *db_; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<store::Database> db_;
};

// Dereferences unchecked, so only well-formed instants may be passed.
inline TimePoint at(const char* iso) { return *parse_iso_utc(iso); }

}  // namespace tully::domain::testing
