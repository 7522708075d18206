// Which providers an AI call tries, with which model, how long it waits and when it asks again. Pure rules over the
// settings record: the gateway that makes the calls reads them, so the order and the limits are decided in one place.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/failure.hpp"
#include "ai/provider.hpp"

namespace tully::domain {

// The providers with a stored credential (for `local`: a stored endpoint). Unconfigured providers are never tried.
using ConfiguredProviders = std::set<ai::Provider>;

// From the settings view's flags: hasLocalKey, hasGeminiKey, hasClaudeKey, hasOpenaiKey, hasHuggingfaceToken.
ConfiguredProviders configured_providers(const nlohmann::json& view);

struct PlannedAttempt {
  ai::Provider provider = ai::Provider::local;
  std::string model;          // empty only when detect_model is set
  bool detect_model = false;  // `local` without localModelName: the caller takes the server's first listed model
};

struct AttemptPlan {
  ai::Provider routed = ai::Provider::local;  // the provider the purpose is routed to
  std::vector<PlannedAttempt> attempts;       // in order; empty when nothing is configured
  std::optional<ai::FailureKind> failure;     // not_configured when attempts is empty
  std::string message;                        // with it: the setting to fill in for the routed provider
};

// The routed provider (with the routed model), then preferredProvider when it differs, then the other configured
// providers in catalogue order. A provider without a routed model gets its fallback model: `local` its
// localModelName; a cloud provider its diagnostic's selected model, else the first it listed, else its first
// catalogue hint.
AttemptPlan plan_attempts(std::string_view purpose, const nlohmann::json& settings,
                          const ConfiguredProviders& configured);

struct AiTimeout {
  std::chrono::seconds idle{60};      // the wait for the first token, between chunks, and for a whole plain answer
  std::chrono::seconds ceiling{600};  // no call lasts longer, whatever it is waiting for
};
inline constexpr std::chrono::seconds kAiTimeoutMin{5};
inline constexpr std::chrono::seconds kAiTimeoutMax{600};
inline constexpr std::chrono::seconds kAiTimeoutDefault{60};

// aiRequestTimeoutSeconds clamped to 5–600 (a stored value outside is clamped, not refused); 60 when absent.
AiTimeout ai_timeout(const nlohmann::json& settings);

// A fraction in [0, 1) that spreads retries of many calls apart; tests pass a fixed one.
using Jitter = std::function<double()>;

inline constexpr int kMaxRetries = 2;  // per provider, then on to the next one

// The wait before retry number `retry_index` (0 for the first) of a rate-limited or failing provider: the provider's
// Retry-After when given, else 0.5 s and then 1 s, each scaled by 0.8–1.2 with the jitter. Nothing (move on at once)
// beyond two retries, or when the wait does not fit in what is left of the time-out.
std::optional<std::chrono::milliseconds> retry_delay(int retry_index, std::optional<std::chrono::seconds> retry_after,
                                                     std::chrono::milliseconds remaining, const Jitter& jitter);

}  // namespace tully::domain
