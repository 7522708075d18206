// Checks of the configured AI providers (their key and model list, as POST /api/settings/test-api-key does) run off
// the network threads, several in parallel, each bounded by the probe time-out; each outcome is kept as the
// provider's diagnostic. The number of checks at once is bounded: past it a request is answered from the record.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "ai/provider.hpp"

namespace tully::domain {

class WorkspaceState;

class ProviderChecks {
 public:
  explicit ProviderChecks(WorkspaceState& workspace, std::size_t max_running = 8);
  ~ProviderChecks();  // waits for the checks still running (each is bounded by the probe time-out)
  ProviderChecks(const ProviderChecks&) = delete;
  ProviderChecks& operator=(const ProviderChecks&) = delete;

  // Checks each provider on a thread of its own; `done` runs once, on the last of them, when all have ended.
  // False (and `done` never runs) when the providers would take the running checks past the bound.
  bool check(const std::vector<ai::Provider>& providers, std::function<void()> done);

  // Waits until no check of any instance is running. The stack calls it before it stops its server: a check's
  // `done` may still answer a request through that server.
  static void wait_for_all();

 private:
  void check_one(ai::Provider provider);

  WorkspaceState& workspace_;
  const std::size_t max_running_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
};

}  // namespace tully::domain
