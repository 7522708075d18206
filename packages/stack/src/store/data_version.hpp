// What one connection's data is at a moment: equal versions mean equal data, so an answer computed from the data
// can be reused while the version stays the same.
#pragma once

#include <cstdint>
#include <optional>

#include "store/database.hpp"

namespace tully::store {

struct DataVersion {
  std::uint64_t connection = 0;      // this connection among all the process opened
  std::int64_t changes = 0;          // rows written through it (triggers included), rolled back or not
  std::int64_t foreign_commits = 0;  // PRAGMA data_version: moves when another connection commits
  bool operator==(const DataVersion&) const = default;
};

// Nothing while a transaction is open: what it wrote may still roll back.
std::optional<DataVersion> data_version(Database& db);

}  // namespace tully::store
