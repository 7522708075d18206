/*
 * Turns the settings record into call plans: which configured providers to try, in which order and
 * with which model, the idle time-out, and the wait before each retry. plan_attempts normalizes
 * the settings and builds a candidate order that may repeat providers. It keeps each configured
 * provider once and takes its model from the route or from with_fallback_model. ai_timeout and
 * retry_delay are separate calculations with no shared state.
 */
#include "domain/ai/routing.hpp"

#include <algorithm>
#include <cmath>

#include "domain/json_fields.hpp"
#include "domain/settings/settings.hpp"

namespace tully::domain {
namespace {

using json = nlohmann::json;

// Maps each provider to the name of its boolean flag in the settings view. The return after the
// switch covers a value outside the listed enumerators.
std::string_view configured_flag(ai::Provider provider) {
  switch (provider) {
    case ai::Provider::local:
      return "hasLocalKey";
    case ai::Provider::gemini:
      return "hasGeminiKey";
    case ai::Provider::claude:
      return "hasClaudeKey";
    case ai::Provider::openai:
      return "hasOpenaiKey";
    case ai::Provider::huggingface:
      return "hasHuggingfaceToken";
  }
  return "hasLocalKey";
}

// Gives the trimmed text, or nothing for null, non-string or blank values, so "  " counts as
// absent.
std::optional<std::string> non_blank(const json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  std::string text = trim(value->get<std::string>());
  if (text.empty()) return std::nullopt;
  return text;
}

// The model a provider gets when its route names none.
PlannedAttempt with_fallback_model(ai::Provider provider, const json& record) {
  // `local` never looks at diagnostics. An empty localModelName sets detect_model, which leaves
  // the choice of model to the caller.
  PlannedAttempt attempt{.provider = provider};
  if (provider == ai::Provider::local) {
    attempt.model = non_blank(member(record, "localModelName")).value_or("");
    attempt.detect_model = attempt.model.empty();
    return attempt;
  }
  const json* diagnostics = member(record, "providerDiagnostics");
  const json* diagnostic = diagnostics != nullptr ? member(*diagnostics, ai::provider_id(provider)) : nullptr;
  if (diagnostic != nullptr) {
    if (auto selected = non_blank(member(*diagnostic, "selectedModel"))) {
      attempt.model = *selected;
      return attempt;
    }
    const json* listed = member(*diagnostic, "availableModels");
    if (listed != nullptr && listed->is_array()) {
      for (const json& model : *listed) {
        // Blank and non-string entries are skipped, so ["", " ", "m1"] yields "m1".
        if (auto name = non_blank(&model)) {
          attempt.model = *name;
          return attempt;
        }
      }
    }
  }
  attempt.model = std::string(ai::provider_model_hints(provider)[0]);
  return attempt;
}

}  // namespace

// Only a JSON true counts. A string "true" or the number 1 leaves the provider unconfigured.
ConfiguredProviders configured_providers(const json& view) {
  ConfiguredProviders configured;
  for (ai::Provider provider : ai::kProviders) {
    const json* flag = member(view, configured_flag(provider));
    if (flag != nullptr && flag->is_boolean() && flag->get<bool>()) configured.insert(provider);
  }
  return configured;
}

AttemptPlan plan_attempts(std::string_view purpose, const json& settings, const ConfiguredProviders& configured) {
  const json record = normalize_settings(settings);
  const AiRoute route = route_for_purpose(record, purpose);
  AttemptPlan plan;
  plan.routed = route.provider;

  // The candidate order may repeat providers, and the loop below drops repeats. With route claude
  // and preferred claude, claude is tried once, then the remaining configured providers in
  // catalogue order.
  std::vector<ai::Provider> order{route.provider};
  // A missing or unparsable preferredProvider falls back to `local`.
  order.push_back(ai::parse_provider(record.value("preferredProvider", "local")).value_or(ai::Provider::local));
  order.insert(order.end(), ai::kProviders.begin(), ai::kProviders.end());

  for (ai::Provider provider : order) {
    if (configured.count(provider) == 0) continue;
    auto seen = [&](const PlannedAttempt& a) { return a.provider == provider; };
    if (std::any_of(plan.attempts.begin(), plan.attempts.end(), seen)) continue;
    // Only the routed provider can use the route's model. When the route names no model, the
    // routed provider gets its fallback model like the others.
    if (provider == route.provider && !route.model.empty()) {
      plan.attempts.push_back({.provider = provider, .model = route.model});
    } else {
      plan.attempts.push_back(with_fallback_model(provider, record));
    }
  }

  // The message names the routed provider even though it is not configured, so the user sees which
  // setting to fill in.
  if (plan.attempts.empty()) {
    plan.failure = ai::FailureKind::not_configured;
    plan.message = ai::failure_message(ai::FailureKind::not_configured, {.provider = route.provider});
  }
  return plan;
}

AiTimeout ai_timeout(const json& settings) {
  AiTimeout timeout;
  const json* stored = member(settings, "aiRequestTimeoutSeconds");
  // An absent or non-finite value keeps the defaults of 60 s idle and 600 s ceiling. The ceiling
  // is never changed by the stored setting.
  if (stored == nullptr || !is_finite_number(*stored)) return timeout;
  // Clamp as a double first: a huge stored number must not overflow the conversion.
  const double seconds = std::clamp(stored->get<double>(), static_cast<double>(kAiTimeoutMin.count()),
                                    static_cast<double>(kAiTimeoutMax.count()));
  // Truncates after clamping: 7.9 gives 7 s, 2 gives 5 s, and 10000 gives 600 s.
  timeout.idle = std::chrono::seconds(static_cast<std::int64_t>(seconds));
  return timeout;
}

std::optional<std::chrono::milliseconds> retry_delay(int retry_index, std::optional<std::chrono::seconds> retry_after,
                                                     std::chrono::milliseconds remaining, const Jitter& jitter) {
  using std::chrono::milliseconds;
  // With kMaxRetries at 2, only indexes 0 and 1 can give a wait.
  if (retry_index < 0 || retry_index >= kMaxRetries) return std::nullopt;
  if (remaining <= milliseconds::zero()) return std::nullopt;

  milliseconds wait{0};
  if (retry_after) {
    // A Retry-After date already past means "now".
    wait = std::max(milliseconds::zero(), std::chrono::duration_cast<milliseconds>(*retry_after));
  } else {
    // Without a jitter function the midpoint is used, giving exactly the base. Index 1 with
    // fraction 0.25 gives 1000 × (0.8 + 0.1) = 900 ms, and index 0 with fraction 1 gives 600 ms.
    double fraction = jitter ? jitter() : 0.5;
    if (!std::isfinite(fraction)) fraction = 0.5;
    fraction = std::clamp(fraction, 0.0, 1.0);
    const double base_ms = retry_index == 0 ? 500.0 : 1000.0;
    wait = milliseconds(static_cast<std::int64_t>(std::llround(base_ms * (0.8 + 0.4 * fraction))));
  }
  // The retry needs time of its own after the wait.
  if (wait >= remaining) return std::nullopt;
  return wait;
}

}  // namespace tully::domain
