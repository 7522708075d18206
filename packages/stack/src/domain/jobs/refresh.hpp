// POST /api/jobs/refresh: reads every enabled job board (at most 4 requests in flight, each with providerTimeoutMs,
// the whole refresh within its deadline), ingests each source as soon as it has been read, and answers the counts
// per source. One refresh at a time: a request that arrives while one runs waits for it and gets the same answer.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/database.hpp"

namespace tully::domain {

// 30 s, or twice providerTimeoutMs when that is longer, at most 120 s.
std::chrono::milliseconds refresh_deadline(long provider_timeout_ms);

class JobRefresher {
 public:
  // settings, profile: the current records; deadline: 0 for the rule above; changed: handed the jobs a refresh
  // added or rewrote (for the enrichment), after they are stored.
  JobRefresher(store::Database& db, std::function<nlohmann::json()> settings, std::function<nlohmann::json()> profile,
               std::chrono::milliseconds deadline,
               std::function<void(const std::vector<std::string>&)> changed = {});

  // {startedAt, finishedAt, durationMs, added, updated, unchanged, closed, total, sources, notice?}. Refuses
  // (upstream_failed, 502, the sources in details) when every enabled source failed.
  nlohmann::json refresh();

 private:
  nlohmann::json run();

  store::Database& db_;
  std::function<nlohmann::json()> settings_, profile_;
  std::function<void(const std::vector<std::string>&)> changed_;
  std::chrono::milliseconds deadline_;
  std::mutex mutex_;
  std::optional<std::shared_future<nlohmann::json>> running_;
};

}  // namespace tully::domain
