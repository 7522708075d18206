// The SQLite database: one connection, WAL, foreign keys, full sync on commit. Every change runs in transaction();
// reads run in read(). Both serialise on the connection, so callers never share a statement across threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace tully::store {

struct DatabaseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;

  // Binds by 1-based index; returns *this so calls chain.
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Statement& bind(int index, double value);
  Statement& bind_blob(int index, std::string_view bytes);
  Statement& bind_null(int index);

  bool step();  // true while a row is available
  void run();   // steps to completion
  void reset();

  std::string text(int column) const;
  int64_t integer(int column) const;
  double real(int column) const;
  bool is_null(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class Database {
 public:
  // Opens (creating when missing) and configures the file; throws DatabaseError with the reason.
  explicit Database(const std::filesystem::path& file);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::filesystem::path& file() const { return file_; }

  // Runs fn inside BEGIN IMMEDIATE … COMMIT; an exception rolls back and propagates. Nested calls join the outer
  // transaction, so a domain function can be called alone or as part of a larger change.
  template <typename Fn>
  auto transaction(Fn&& fn) -> decltype(fn()) {
    std::lock_guard lock(mutex_);
    if (depth_ > 0) return nested(fn);
    exec("BEGIN IMMEDIATE");
    ++depth_;
    try {
      if constexpr (std::is_void_v<decltype(fn())>) {
        fn();
        finish_commit();
      } else {
        auto result = fn();
        finish_commit();
        return result;
      }
    } catch (...) {
      finish_rollback();
      throw;
    }
  }

  // Runs fn with the connection to itself (no transaction: each statement sees a consistent snapshot).
  template <typename Fn>
  auto read(Fn&& fn) -> decltype(fn()) {
    std::lock_guard lock(mutex_);
    return fn();
  }

  void exec(std::string_view sql);  // one or more statements without parameters
  Statement prepare(std::string_view sql) { return Statement(db_, sql); }
  int64_t changes() const;
  sqlite3* handle() { return db_; }

 private:
  template <typename Fn>
  auto nested(Fn& fn) -> decltype(fn()) {
    ++depth_;
    struct Leave {
      int& depth;
      ~Leave() { --depth; }
    } leave{depth_};
    return fn();
  }
  void finish_commit();
  void finish_rollback() noexcept;

  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
  std::recursive_mutex mutex_;
  int depth_ = 0;
};

}  // namespace tully::store
