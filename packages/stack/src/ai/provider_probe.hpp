// Checks that an AI provider answers with the given credential: the cheapest authenticated call
// each provider offers (its model list), turned into one of the diagnostic codes the client
// shows. A rejected key is a result, never an error status of ours.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "ai/provider.hpp"
#include "ai/provider_endpoints.hpp"

namespace tully::ai {

enum class DiagnosticCode { healthy, unconfigured, unreachable, empty_model_list, invalid_model, timeout, error };

std::string_view diagnostic_code_id(DiagnosticCode code);  // "healthy", "empty-model-list", …

struct ProbeTarget {
  Provider provider = Provider::local;
  std::string credential;  // API key or token; for `local` the endpoint URL
  std::string model;       // optional; when set it must be among the listed models
};

struct ProbeOptions {
  std::chrono::milliseconds connect_timeout{3000};
  std::chrono::milliseconds total_timeout{8000};
};

struct ProbeResult {
  Provider provider = Provider::local;
  DiagnosticCode code = DiagnosticCode::error;
  bool key_rejected = false;  // the provider refused the credential (HTTP 401/403, Gemini's API_KEY_INVALID)
  long upstream_status = 0;   // HTTP status of the failing call, 0 when none arrived
  std::string endpoint;       // the base URL that was probed (never carries a credential)
  std::string message;        // readable English, free of credentials
  std::vector<std::string> available_models;
  std::string selected_model;
  std::string checked_at;  // ISO-8601 UTC with milliseconds

  bool valid() const { return code == DiagnosticCode::healthy; }
};

ProbeResult probe_provider(const ProbeTarget& target, const ProviderEndpoints& endpoints,
                           const ProbeOptions& options = {});

// Body of POST /api/settings/test-api-key: {valid, provider, diagnosticCode, message,
// availableModels, selectedModel}.
nlohmann::json test_result_json(const ProbeResult& result);

// One entry of the settings' providerDiagnostics: {provider, code, checkedAt, endpoint,
// selectedModel, message, availableModels}.
nlohmann::json diagnostic_json(const ProbeResult& result);

}  // namespace tully::ai
