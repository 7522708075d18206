// AI routes: the usage figures of the AI dashboard and the providers' readiness.
#include <charconv>
#include <memory>

#include "api/routes.hpp"
#include "domain/ai/provider_checks.hpp"
#include "domain/ai/readiness.hpp"
#include "domain/ai/usage_report.hpp"

namespace tully::api {

using http::Json;

namespace {

int days_param(const http::Request& request) {
  auto text = request.query.get("days");
  if (!text) return domain::kUsageDaysDefault;
  int value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (text->empty() || ec != std::errc() || end != text->data() + text->size() || value < 1 ||
      value > domain::kUsageDaysMax)
    http::fail_invalid("days must be a whole number from 1 to " + std::to_string(domain::kUsageDaysMax) + ".",
                       {{"field", "days"}});
  return value;
}

bool refresh_param(const http::Request& request) {
  auto text = request.query.get("refresh");
  if (!text || *text == "false") return false;
  if (*text == "true") return true;
  http::fail_invalid("refresh must be true or false.", {{"field", "refresh"}});
}

http::Json models_report(Services& services) {
  const auto settings = services.workspace.settings();
  const auto configured = domain::configured_providers(
      domain::public_settings_view(settings, services.workspace.stored_secrets()));
  return domain::readiness_report(settings, configured,
                                  [&services](ai::Provider p) { return services.ai.last_trouble(p); },
                                  std::chrono::system_clock::now());
}

}  // namespace

void register_ai_routes(http::Router& router, Services& services) {
  // Lives with the route table: the stack tears the server down first, then this waits for running checks.
  auto checks = std::make_shared<domain::ProviderChecks>(services.workspace);

  router.add({
      .method = "GET",
      .pattern = "/api/ai/models",
      .tag = "ai",
      .summary = "AI providers' readiness and models",
      .description =
          "One entry per provider of the catalogue, from the readiness record: available / configured (its "
          "credential or endpoint is stored), health (unconfigured; healthy after a passing check or call; degraded "
          "for an empty model list, an unknown model, or rate limits or server failures in the last five minutes; "
          "down when unreachable, timed out or the key was rejected), the models it listed (empty when unknown), "
          "diagnosticCode, message, checkedAt, defaultModel and the purposes routed to it. Configured providers "
          "never checked are checked within the request, in parallel; refresh=true checks every configured one.",
      .params = {{.name = "refresh", .description = "true to check every configured provider again (default false)",
                  .example = "false"}},
      .response_example = Json::parse(R"({"providers": [
        {"id": "local", "name": "Local Model", "available": true, "configured": true, "health": "healthy",
         "models": ["llama3.2:latest"], "diagnosticCode": "healthy",
         "message": "The local model server is reachable; 1 model available.",
         "checkedAt": "2026-12-15T08:30:00.000Z", "defaultModel": "llama3.2:latest", "purposes": ["chat"]},
        {"id": "gemini", "name": "Google Gemini", "available": false, "configured": false, "health": "unconfigured",
         "models": [], "diagnosticCode": "unconfigured", "message": null, "checkedAt": null,
         "defaultModel": "gemini-2.0-flash-exp", "purposes": []}]})"),
      .async_handler = [&services, checks](const http::Request& request, http::Responder responder) {
        const bool refresh = refresh_param(request);
        const auto settings = services.workspace.settings();
        const auto configured = domain::configured_providers(
            domain::public_settings_view(settings, services.workspace.stored_secrets()));
        auto due = domain::providers_to_check(settings, configured, refresh);
        auto answer = [&services, responder]() mutable {
          try {
            responder.complete(http::json_response(models_report(services)));
          } catch (const std::exception&) {
            responder.complete(http::error_response(500, "internal_error",
                                                    "The AI providers' readiness could not be read."));
          }
        };
        if (due.empty() || !checks->check(due, answer)) answer();
      },
  });

  router.add({
      .method = "GET",
      .pattern = "/api/ai/usage",
      .tag = "ai",
      .summary = "AI usage figures",
      .description =
          "From the usage accounting, over all time: totalMessages and userMessages are the AI calls made (all "
          "purposes, each once however many providers it tried, cancelled calls left out), assistantMessages the "
          "calls answered, failures the calls that ended without an answer, averageResponseMs over answered calls, "
          "token totals (estimatedRequests: attempts whose tokens were estimated at about four characters per "
          "token), sessions the chat sessions with a stored turn and chatMessages the stored user and assistant "
          "messages. For the last `days` local days: breakdown per provider, model and purpose and daily rows, "
          "where requests are attempts (a call that fell back appears under every provider it tried).",
      .params = {{.name = "days", .description = "whole number of days, 1–365 (default 30)", .example = "30"}},
      .response_example = Json::parse(R"({
        "totalMessages": 12, "userMessages": 12, "assistantMessages": 11, "sessions": 2,
        "averageResponseMs": 1400, "failures": 1, "inputTokens": 5200, "outputTokens": 1900,
        "estimatedRequests": 3, "chatMessages": 18,
        "breakdown": [{"provider": "openai", "model": "gpt-4o-mini", "purpose": "chat", "requests": 9,
                       "failures": 0, "cancelled": 1, "inputTokens": 4100, "outputTokens": 1500,
                       "estimatedRequests": 0, "averageLatencyMs": 1300, "averageFirstTokenMs": 420}],
        "daily": [{"date": "2026-12-15", "requests": 5, "failures": 1, "inputTokens": 2100, "outputTokens": 800}]
      })"),
      .handler = [&services](const http::Request& request) {
        return http::json_response(domain::usage_report(services.db, days_param(request)));
      },
  });
}

}  // namespace tully::api
