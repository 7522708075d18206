// Recent search answers. Ranking a frequent word means scoring every document that has it (tens of milliseconds in
// a large catalogue), while people repeat searches: typing, going back, reopening the palette. An answer is reused
// only while the database's data version is the one it was computed from, so any write makes every entry stale.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/search/search_index.hpp"
#include "store/data_version.hpp"

namespace tully::domain {

class SearchCache {
 public:
  explicit SearchCache(std::size_t capacity) : capacity_(capacity) {}

  std::optional<std::vector<SearchHit>> find(const store::DataVersion& version, const std::string& key);
  void put(const store::DataVersion& version, const std::string& key, std::vector<SearchHit> hits);

 private:
  using Entry = std::pair<std::string, std::vector<SearchHit>>;
  void forget_unless(const store::DataVersion& version);  // drops everything computed from other data

  std::size_t capacity_;
  std::mutex mutex_;
  store::DataVersion version_;
  std::list<Entry> recent_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> by_key_;
};

}  // namespace tully::domain
