/*
 * Turns one call's provider attempts into readiness knowledge. Each attempt's failure kind is
 * mapped to a diagnostic code. For each provider, the last attempt with a definite code rewrites
 * the stored diagnostic in the workspace, but only when the code changed or the local server just
 * listed its models. Rate limits and provider errors instead stamp a time in trouble_, which
 * last_trouble reports.
 */
#include "domain/ai/call_readiness.hpp"

#include "ai/provider_wire.hpp"
#include "domain/json_fields.hpp"
#include "domain/workspace/workspace_state.hpp"
#include "util/time.hpp"

namespace tully::domain {

std::optional<ai::DiagnosticCode> diagnostic_for(const std::optional<ai::FailureKind>& kind) {
  // No failure kind means the provider answered, so it is healthy.
  if (!kind) return ai::DiagnosticCode::healthy;
  switch (*kind) {
    case ai::FailureKind::unreachable:
      return ai::DiagnosticCode::unreachable;
    case ai::FailureKind::timeout:
      return ai::DiagnosticCode::timeout;
    case ai::FailureKind::invalid_key:
      // A rejected key has no code of its own: it shows as error, and note_call flags it through
      // key_rejected.
      return ai::DiagnosticCode::error;
    case ai::FailureKind::model_not_found:
      return ai::DiagnosticCode::invalid_model;
    // Every other kind, such as a rate limit, a cancel or a bad response, proves nothing and
    // yields nullopt.
    default:
      return std::nullopt;
  }
}

namespace {

// Tolerates a missing or non-array field and skips non-string entries, so a damaged stored
// diagnostic yields an empty list instead of throwing.
std::vector<std::string> listed_models(const json& diagnostic) {
  std::vector<std::string> models;
  const json* listed = member(diagnostic, "availableModels");
  if (listed && listed->is_array()) {
    for (const auto& m : *listed)
      if (m.is_string()) models.push_back(m.get<std::string>());
  }
  return models;
}

}  // namespace

void CallReadiness::note_call(WorkspaceState& workspace, const std::vector<SeenAttempt>& attempts,
                              const std::string& local_endpoint, const std::vector<std::string>& detected_local_models) {
  // The last definite word on each provider within this call.
  std::map<ai::Provider, const SeenAttempt*> definite;
  // A later attempt at the same provider overwrites the earlier one, so the last definite outcome
  // wins. Example: a local timeout followed by a local answer records healthy.
  for (const auto& attempt : attempts) {
    if (attempt.kind == ai::FailureKind::rate_limited || attempt.kind == ai::FailureKind::provider_error) {
      std::lock_guard lock(mutex_);
      // Wall-clock time, so last_trouble can be compared against other system_clock times.
      trouble_[attempt.provider] = std::chrono::system_clock::now();
    }
    if (diagnostic_for(attempt.kind)) definite[attempt.provider] = &attempt;
  }
  if (definite.empty()) return;

  // The settings are read once and serve every provider below.
  const json settings = workspace.settings();
  const json* diagnostics = member(settings, "providerDiagnostics");
  for (const auto& [provider, attempt] : definite) {
    const auto code = *diagnostic_for(attempt->kind);
    const json* stored = diagnostics ? member(*diagnostics, ai::provider_id(provider)) : nullptr;
    const json previous = stored && stored->is_object() ? *stored : json::object();
    const bool detected = provider == ai::Provider::local && !detected_local_models.empty();
    // An unchanged code is skipped, except for local with freshly detected models, which is always
    // rewritten so its model list and selected model stay current.
    if (previous.value("code", std::string()) == ai::diagnostic_code_id(code) && !detected) continue;

    ai::ProbeResult result{.provider = provider, .code = code,
                           .key_rejected = attempt->kind == ai::FailureKind::invalid_key,
                           .upstream_status = attempt->status};
    result.endpoint = ai::provider_base_url(provider, workspace.endpoints(), local_endpoint);
    // Models come from this call's detection when present, else from the previous stored list.
    result.available_models = detected ? detected_local_models : listed_models(previous);
    // Selected model order: the first detected model, else the stored selectedModel, else the
    // attempt's own model. The next line also covers a stored empty string.
    result.selected_model = detected ? detected_local_models.front() : previous.value("selectedModel", attempt->model);
    if (result.selected_model.empty()) result.selected_model = attempt->model;
    // A definite failure gets its failure message; only a healthy answer reaches the "answered"
    // text.
    result.message = attempt->kind ? ai::failure_message(*attempt->kind, {provider, attempt->model, local_endpoint})
                                   : std::string(ai::provider_display_name(provider)) + " answered an AI request.";
    result.checked_at = iso_now();
    workspace.record_diagnostic(result);
  }
}

std::optional<std::chrono::system_clock::time_point> CallReadiness::last_trouble(ai::Provider provider) const {
  std::lock_guard lock(mutex_);
  auto found = trouble_.find(provider);
  if (found == trouble_.end()) return std::nullopt;
  return found->second;
}

}  // namespace tully::domain
