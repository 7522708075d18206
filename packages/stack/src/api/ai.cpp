// AI routes: the usage figures of the AI dashboard.
#include <charconv>

#include "api/routes.hpp"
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

}  // namespace

void register_ai_routes(http::Router& router, Services& services) {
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
