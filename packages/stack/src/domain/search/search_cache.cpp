/*
 * A recently-used cache of search answers, guarded by one mutex. Every find and put first drops
 * all entries when the data version differs from the one they were computed from.
 */
#include "domain/search/search_cache.hpp"

namespace tully::domain {

void SearchCache::forget_unless(const store::DataVersion& version) {
  // Called with mutex_ held, by find and put.
  if (version == version_) return;
  recent_.clear();
  by_key_.clear();
  version_ = version;
}

std::optional<std::vector<SearchHit>> SearchCache::find(const store::DataVersion& version, const std::string& key) {
  std::lock_guard lock(mutex_);
  forget_unless(version);
  const auto it = by_key_.find(key);
  if (it == by_key_.end()) return std::nullopt;
  // splice moves the entry to the front without invalidating the iterators stored in by_key_.
  recent_.splice(recent_.begin(), recent_, it->second);
  return it->second->second;
}

void SearchCache::put(const store::DataVersion& version, const std::string& key, std::vector<SearchHit> hits) {
  std::lock_guard lock(mutex_);
  forget_unless(version);
  // A capacity of 0 turns the cache off; an existing key is kept, since under the same version its
  // answer is the same.
  if (capacity_ == 0 || by_key_.contains(key)) return;
  // When full, the least recently used entry, at the back, is evicted.
  if (recent_.size() == capacity_) {
    by_key_.erase(recent_.back().first);
    recent_.pop_back();
  }
  recent_.emplace_front(key, std::move(hits));
  by_key_[key] = recent_.begin();
}

}  // namespace tully::domain
