// The readiness record as real AI calls see it: a call whose outcome at a provider is definite (it answered, could
// not be reached, timed out, had its key rejected or did not know the model) updates that provider's stored
// diagnostic when the code changes; rate limits and server failures are only remembered in memory for a while
// ("degraded"), since they pass by themselves.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ai/failure.hpp"
#include "ai/provider.hpp"
#include "ai/provider_probe.hpp"

namespace tully::domain {

class WorkspaceState;

// One request of a call to a provider: nothing in `kind` when it answered.
struct SeenAttempt {
  ai::Provider provider = ai::Provider::local;
  std::string model;
  std::optional<ai::FailureKind> kind;
  long status = 0;
};

// The diagnostic code a request's outcome proves; nothing when it proves nothing about the provider's set-up
// (a rate limit, a refused request, a cancel).
std::optional<ai::DiagnosticCode> diagnostic_for(const std::optional<ai::FailureKind>& kind);

class CallReadiness {
 public:
  // Runs on the gateway's worker thread. `detected_local_models`: what the local server listed during the call,
  // kept with its diagnostic (the first is the model used when none is set).
  void note_call(WorkspaceState& workspace, const std::vector<SeenAttempt>& attempts,
                 const std::string& local_endpoint, const std::vector<std::string>& detected_local_models);

  std::optional<std::chrono::system_clock::time_point> last_trouble(ai::Provider provider) const;

 private:
  mutable std::mutex mutex_;
  std::map<ai::Provider, std::chrono::system_clock::time_point> trouble_;
};

}  // namespace tully::domain
