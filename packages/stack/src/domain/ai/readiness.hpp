// The readiness of each AI provider as GET /api/ai/models shows it: from the stored diagnostics (written by key
// tests, provider checks and real calls) and the recent rate limits and server failures the gateway remembers.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/provider.hpp"
#include "domain/ai/routing.hpp"

namespace tully::domain {

// A provider that met a rate limit or a server failure this recently is shown as degraded.
inline constexpr auto kDegradedWindow = std::chrono::minutes(5);

using TroubleLookup = std::function<std::optional<std::chrono::system_clock::time_point>(ai::Provider)>;

// The configured providers to check now: every one with `refresh`, else those never checked.
std::vector<ai::Provider> providers_to_check(const nlohmann::json& settings, const ConfiguredProviders& configured,
                                             bool refresh);

// {providers: [{id, name, available, configured, health, models, diagnosticCode, message, checkedAt, defaultModel,
// purposes}]}, one entry per provider in catalogue order. health: unconfigured without a credential; healthy after a
// passing check or call; degraded for a model problem or recent trouble; down when unreachable, timed out or the key
// was rejected.
nlohmann::json readiness_report(const nlohmann::json& settings, const ConfiguredProviders& configured,
                                const TroubleLookup& trouble, std::chrono::system_clock::time_point now);

}  // namespace tully::domain
