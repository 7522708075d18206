#include "store/database.hpp"

#include <sqlite3.h>

#include <unordered_map>

#include "store/data_version.hpp"

namespace tully::store {
namespace {

[[noreturn]] void throw_error(sqlite3* db, std::string_view what) {
  throw DatabaseError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// Compiled statements are reused: the hot paths (ingest, lists, search) run the same few SQL texts thousands of
// times, and compiling one costs more than running it. Each open connection has its idle statements by SQL text; a
// statement in use is taken out, so a nested use of the same SQL (inside a loop over its own rows) compiles a second
// one instead of sharing state. A statement goes back reset (its read snapshot released, as finalising would) and
// without its bindings.
class Connections {
 public:
  static Connections& all() {
    static Connections connections;
    return connections;
  }

  void open(sqlite3* db) {
    std::lock_guard lock(mutex_);
    open_[db].serial = ++opened_;
  }

  void close(sqlite3* db) {
    std::lock_guard lock(mutex_);
    const auto it = open_.find(db);
    if (it == open_.end()) return;
    for (auto& [sql, stmt] : it->second.idle) sqlite3_finalize(stmt);
    open_.erase(it);
  }

  sqlite3_stmt* take(sqlite3* db, std::string_view sql) {
    std::lock_guard lock(mutex_);
    const auto connection = open_.find(db);
    if (connection == open_.end()) return nullptr;
    auto& idle = connection->second.idle;
    const auto it = idle.find(std::string(sql));
    if (it == idle.end()) return nullptr;
    sqlite3_stmt* stmt = it->second;
    idle.erase(it);
    return stmt;
  }

  void give_back(sqlite3* db, sqlite3_stmt* stmt) noexcept {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    try {
      std::lock_guard lock(mutex_);
      const auto connection = open_.find(db);
      if (connection != open_.end() && connection->second.idle.size() < kIdleLimit &&
          connection->second.idle.try_emplace(sqlite3_sql(stmt), stmt).second)
        return;
    } catch (...) {  // out of memory: finalised below
    }
    sqlite3_finalize(stmt);
  }

  std::uint64_t serial(sqlite3* db) {
    std::lock_guard lock(mutex_);
    const auto it = open_.find(db);
    return it == open_.end() ? 0 : it->second.serial;
  }

 private:
  static constexpr std::size_t kIdleLimit = 256;  // SQL texts kept per connection; built SQL beyond is finalised

  struct Connection {
    std::uint64_t serial = 0;  // never reused, unlike the handle's address
    std::unordered_map<std::string, sqlite3_stmt*> idle;
  };
  std::mutex mutex_;
  std::uint64_t opened_ = 0;
  std::unordered_map<sqlite3*, Connection> open_;
};

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  stmt_ = Connections::all().take(db, sql);
  if (stmt_) return;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
    throw_error(db, "prepare failed");
}

Statement::~Statement() {
  if (stmt_) Connections::all().give_back(db_, stmt_);
}

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }

Statement& Statement::bind(int index, std::string_view text) {
  if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    throw_error(db_, "bind failed");
  return *this;
}

Statement& Statement::bind(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) throw_error(db_, "bind failed");
  return *this;
}

Statement& Statement::bind(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) throw_error(db_, "bind failed");
  return *this;
}

Statement& Statement::bind_blob(int index, std::string_view bytes) {
  if (sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    throw_error(db_, "bind failed");
  return *this;
}

Statement& Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) throw_error(db_, "bind failed");
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw_error(db_, "statement failed");
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::string Statement::text(int column) const {
  const auto* data = sqlite3_column_blob(stmt_, column);
  int size = sqlite3_column_bytes(stmt_, column);
  return data ? std::string(static_cast<const char*>(data), size) : std::string();
}

int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }
double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }
bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

Database::Database(const std::filesystem::path& file) : file_(file) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw DatabaseError("cannot open database " + file.string() + ": " + reason);
  }
  Connections::all().open(db_);
  sqlite3_busy_timeout(db_, 5000);
  // WAL: a killed process leaves a log that the next open replays; FULL: a commit is on disk before we answer.
  exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON; PRAGMA secure_delete=ON;");
  auto mode = prepare("PRAGMA journal_mode");
  if (!mode.step() || mode.text(0) != "wal") throw DatabaseError("cannot switch " + file.string() + " to WAL mode");
}

Database::~Database() {
  Connections::all().close(db_);
  sqlite3_close_v2(db_);
}

void Database::exec(std::string_view sql) {
  std::string copy(sql);
  char* message = nullptr;
  if (sqlite3_exec(db_, copy.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string reason = message ? message : "unknown error";
    sqlite3_free(message);
    throw DatabaseError("SQL failed: " + reason);
  }
}

int64_t Database::changes() const { return sqlite3_changes64(db_); }

std::optional<DataVersion> data_version(Database& db) {
  return db.read([&]() -> std::optional<DataVersion> {
    if (!sqlite3_get_autocommit(db.handle())) return std::nullopt;
    auto version = db.prepare("PRAGMA data_version");
    if (!version.step()) return std::nullopt;
    return DataVersion{Connections::all().serial(db.handle()), sqlite3_total_changes64(db.handle()),
                       version.integer(0)};
  });
}

void Database::finish_commit() {
  try {
    exec("COMMIT");
  } catch (...) {
    finish_rollback();
    throw;
  }
  depth_ = 0;
}

void Database::finish_rollback() noexcept {
  depth_ = 0;
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace tully::store
