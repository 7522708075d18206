/*
 * Builds the per-provider readiness entries and picks the providers that need a check. Both read
 * stored diagnostics through checked_diagnostic, which treats a diagnostic with no code, or with
 * the code "unconfigured", as never checked. The report first normalizes the settings. It then
 * lists the purposes routed to each provider and combines the stored code with the recent-trouble
 * lookup to choose a health.
 */
#include "domain/ai/readiness.hpp"

#include "domain/json_fields.hpp"
#include "domain/settings/settings.hpp"

namespace tully::domain {

namespace {

// The provider's stored diagnostic, or nothing when it was never checked (or checked while it had no credential).
const json* checked_diagnostic(const json& settings, ai::Provider provider) {
  const json* diagnostics = member(settings, "providerDiagnostics");
  const json* diagnostic = diagnostics ? member(*diagnostics, ai::provider_id(provider)) : nullptr;
  if (!diagnostic || !diagnostic->is_object()) return nullptr;
  const std::string code = diagnostic->value("code", std::string());
  // An "unconfigured" record counts as never checked, so providers_to_check picks the provider up
  // again once it has a credential.
  if (code.empty() || code == "unconfigured") return nullptr;
  return diagnostic;
}

// Keeps only non-empty strings in their stored order; a missing or non-array list gives an empty
// vector.
std::vector<std::string> listed_models(const json* diagnostic) {
  std::vector<std::string> models;
  const json* listed = diagnostic ? member(*diagnostic, "availableModels") : nullptr;
  if (listed && listed->is_array()) {
    for (const auto& m : *listed)
      if (m.is_string() && !m.get<std::string>().empty()) models.push_back(m.get<std::string>());
  }
  return models;
}

// Tried in order: for `local` its localModelName, then the diagnostic's selectedModel, then the
// first listed model, then the provider's first catalogue hint.
std::string default_model(const json& settings, ai::Provider provider, const json* diagnostic) {
  if (provider == ai::Provider::local) {
    std::string named = settings.value("localModelName", std::string());
    if (!named.empty()) return named;
  }
  std::string selected = diagnostic ? diagnostic->value("selectedModel", std::string()) : "";
  if (!selected.empty()) return selected;
  auto listed = listed_models(diagnostic);
  if (!listed.empty()) return listed.front();
  return std::string(ai::provider_model_hints(provider)[0]);
}

// Down is tested before degraded, so a "timeout" code stays down even with recent trouble. Any
// code not named here, with no recent trouble, gives healthy.
std::string health_of(const std::string& code, bool troubled) {
  if (code == "unreachable" || code == "timeout" || code == "error") return "down";
  if (code == "empty-model-list" || code == "invalid-model" || troubled) return "degraded";
  return "healthy";
}

}  // namespace

std::vector<ai::Provider> providers_to_check(const json& settings, const ConfiguredProviders& configured,
                                             bool refresh) {
  std::vector<ai::Provider> due;
  for (ai::Provider provider : ai::kProviders) {
    if (configured.count(provider) == 0) continue;
    // With refresh every configured provider is due; otherwise only those without a checked
    // diagnostic. Unconfigured providers are never due.
    if (refresh || !checked_diagnostic(settings, provider)) due.push_back(provider);
  }
  return due;
}

json readiness_report(const json& settings, const ConfiguredProviders& configured, const TroubleLookup& trouble,
                      std::chrono::system_clock::time_point now) {
  const json record = normalize_settings(settings);
  json providers = json::array();
  for (ai::Provider provider : ai::kProviders) {
    const bool is_configured = configured.count(provider) > 0;
    const json* diagnostic = checked_diagnostic(record, provider);
    json purposes = json::array();
    for (auto purpose : ai::kPurposes)
      if (route_for_purpose(record, purpose).provider == provider) purposes.push_back(purpose);

    json entry = {{"id", ai::provider_id(provider)},
                  {"name", ai::provider_display_name(provider)},
                  {"available", is_configured},
                  {"configured", is_configured},
                  {"models", listed_models(diagnostic)},
                  {"defaultModel", default_model(record, provider, diagnostic)},
                  {"purposes", std::move(purposes)}};
    // "available" and "configured" always carry the same value here.
    if (!is_configured) {
      entry["health"] = "unconfigured";
      entry["diagnosticCode"] = "unconfigured";
    } else {
      const std::string code = diagnostic ? diagnostic->value("code", std::string()) : "";
      // Without a lookup no provider counts as troubled. Trouble 3 minutes before `now` falls
      // inside the 5-minute window and gives degraded; trouble 6 minutes before does not.
      auto last = trouble ? trouble(provider) : std::nullopt;
      const bool troubled = last && now - *last < kDegradedWindow;
      // Configured but never checked (a check could not run): nothing is known against it yet.
      entry["health"] = diagnostic ? health_of(code, troubled) : (troubled ? "degraded" : "healthy");
      entry["diagnosticCode"] = diagnostic ? json(code) : json(nullptr);
    }
    // These fields come from any checked diagnostic left in the record, even when the provider is
    // no longer configured.
    entry["message"] = diagnostic ? json(diagnostic->value("message", std::string())) : json(nullptr);
    entry["checkedAt"] = diagnostic ? json(diagnostic->value("checkedAt", std::string())) : json(nullptr);
    providers.push_back(std::move(entry));
  }
  return {{"providers", std::move(providers)}};
}

}  // namespace tully::domain
