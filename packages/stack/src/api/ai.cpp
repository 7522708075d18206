// AI routes: the chat over HTTP, the usage figures of the AI dashboard and the providers' readiness.
#include <charconv>
#include <memory>

#include "api/resume_analysis.hpp"
#include "api/routes.hpp"
#include "domain/ai/provider_checks.hpp"
#include "domain/ai/readiness.hpp"
#include "domain/ai/usage_report.hpp"
#include "domain/chat/chat_service.hpp"
#include "domain/chat/page_context.hpp"
#include "domain/chat/session_id.hpp"
#include "util/text.hpp"

namespace tully::api {

using http::Json;

namespace {

// Reads the days query parameter: absent gives the default, and any present text must be a plain
// decimal from 1 to kUsageDaysMax, else the request is refused with a field error.
int days_param(const http::Request& request) {
  auto text = request.query.get("days");
  if (!text) return domain::kUsageDaysDefault;
  int value = 0;
  // from_chars takes no sign or spaces and stops at the first non-digit, so "+5", " 5" and "30x"
  // fail either on ec or because end does not reach the text's end; a number past int, such as
  // 99999999999, sets result_out_of_range.
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (text->empty() || ec != std::errc() || end != text->data() + text->size() || value < 1 ||
      value > domain::kUsageDaysMax)
    http::fail_invalid("days must be a whole number from 1 to " + std::to_string(domain::kUsageDaysMax) + ".",
                       {{"field", "days"}});
  return value;
}

// POST /api/ai/chat's body: {message, sessionId?, context?}. A JSON null reads as absent.
domain::ChatTurnRequest read_chat_request(const Json& body) {
  // A missing, null, non-string, blank, non-UTF-8 or too long message is refused before sessionId
  // and context are looked at, so a body with several bad fields reports the message first; the
  // length is measured with utf8_length against the character limit the error names.
  const Json* message = body.contains("message") ? &body["message"] : nullptr;
  if (!message || !message->is_string() || is_blank(message->get_ref<const std::string&>()) ||
      !is_valid_utf8(message->get_ref<const std::string&>()) ||
      utf8_length(message->get_ref<const std::string&>()) > domain::kChatMessageLimit)
    http::fail_invalid("message must be a non-empty text of at most " + std::to_string(domain::kChatMessageLimit) +
                           " characters.",
                       {{"field", "message"}});
  // given_id stays empty when sessionId is absent or null; resolve_session_id then settles the
  // session id, which the route's description says is a new one for a missing or non-UUID id.
  std::string given_id;
  if (auto it = body.find("sessionId"); it != body.end() && !it->is_null()) {
    if (!it->is_string()) http::fail_invalid("sessionId must be a text.", {{"field", "sessionId"}});
    given_id = it->get<std::string>();
  }
  std::optional<Json> context;
  // When present, context must be an object and read_page_context shapes it; absent or null leaves
  // it nullopt.
  if (auto it = body.find("context"); it != body.end() && !it->is_null()) {
    if (!it->is_object()) http::fail_invalid("context must be an object.", {{"field", "context"}});
    context = domain::read_page_context(*it);
  }
  return {domain::resolve_session_id(given_id), message->get<std::string>(), std::move(context)};
}

http::Response chat_reply(const domain::ChatTurnResult& result) {
  // A result without a turn is answered as an error: ai_refusal maps the failure to a kind, code,
  // text and details. This relies on failure being set whenever turn is empty.
  if (!result.turn) {
    const Refusal refusal = domain::ai_refusal(*result.failure);
    return http::error_response(http_status_of(refusal.kind), refusal.code, refusal.what(), refusal.details);
  }
  const auto& turn = *result.turn;
  // Only the turn's ids, reply text, time, and the provider and model that answered go out, under
  // the camelCase keys of the route's response example.
  return http::json_response({{"id", turn.id},
                              {"sessionId", turn.session_id},
                              {"message", turn.reply},
                              {"timestamp", turn.answered_at},
                              {"provider", turn.provider},
                              {"model", turn.model}});
}

// Only the exact texts true and false are taken, and absence means false; variants such as TRUE or
// 1 are refused as a field error.
bool refresh_param(const http::Request& request) {
  auto text = request.query.get("refresh");
  if (!text || *text == "false") return false;
  if (*text == "true") return true;
  http::fail_invalid("refresh must be true or false.", {{"field", "refresh"}});
}

// Settings and stored secrets are read again on each call rather than captured, so a report built
// once the checks end reads the state as it is then; last_trouble is asked per provider, and the
// report is dated with the current wall clock.
http::Json models_report(Services& services) {
  const auto settings = services.workspace.settings();
  const auto configured = domain::configured_providers(
      domain::public_settings_view(settings, services.workspace.stored_secrets()));
  return domain::readiness_report(settings, configured,
                                  [&services](ai::Provider p) { return services.ai.last_trouble(p); },
                                  std::chrono::system_clock::now());
}

}  // namespace

// Registers the four AI routes. The models and chat routes answer asynchronously through a
// Responder, analyze-resume is marked blocking, and usage returns its response directly.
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
        // refresh is read first, so a bad value is refused before any setting is read or any check
        // starts.
        const bool refresh = refresh_param(request);
        const auto settings = services.workspace.settings();
        const auto configured = domain::configured_providers(
            domain::public_settings_view(settings, services.workspace.stored_secrets()));
        auto due = domain::providers_to_check(settings, configured, refresh);
        // answer owns a copy of the responder and is mutable because completing it changes that
        // copy. It builds the report only when run, so it reads the state after any checks, and it
        // catches std::exception so a failing report still completes the request, with a 500.
        auto answer = [&services, responder]() mutable {
          try {
            responder.complete(http::json_response(models_report(services)));
          } catch (const std::exception&) {
            responder.complete(http::error_response(500, "internal_error",
                                                    "The AI providers' readiness could not be read."));
          }
        };
        // When nothing is due, or check does not take the work (returns false), the report is
        // answered at once; when check returns true, answer is left to it and is not called here.
        if (due.empty() || !checks->check(due, answer)) answer();
      },
  });

  router.add({
      .method = "POST",
      .pattern = "/api/ai/chat",
      .tag = "ai",
      .summary = "Chat with the assistant",
      .description =
          "One chat turn answered whole (the streamed form is the WebSocket /api/ws/chat). The stack keeps each "
          "session's history, so only the new message is sent; the turn is stored when the reply is complete, and a "
          "failed or cancelled call stores nothing. A sessionId that is not a UUID (or none) gets a new one, returned "
          "in the reply. The context describes the page the user is on; it goes into the prompt as data and is "
          "remembered for the session's later turns. Failures: 409 ai_not_configured when no provider is set up, "
          "502 ai_provider_failed when every provider tried failed (details name each attempt).",
      .request_example = Json::parse(R"({
        "message": "How should I prepare for a gameplay programmer interview?",
        "sessionId": "3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b",
        "context": {"source": "chat-page", "domain": "interview",
                    "route": {"path": "/ai/chat", "params": {}, "query": {}},
                    "state": {"hasResumes": true, "resumeCount": 1, "hasJobs": true, "jobCount": 4},
                    "entity": {"type": "job", "id": "42", "label": "Gameplay Programmer at Nordlicht"}}
      })"),
      .response_example = Json::parse(R"({
        "id": "9b1f7c2e-4d3a-4e8b-9c6d-2a1b3c4d5e6f", "sessionId": "3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b",
        "message": "Start with the studio's recent games ...", "timestamp": "2026-12-15T10:00:02.000Z",
        "provider": "openai", "model": "gpt-4o-mini"
      })"),
      .async_handler =
          [&services](const http::Request& request, http::Responder responder) {
            // The body is validated before the turn starts, so a bad request is refused without
            // any AI call.
            auto turn = read_chat_request(http::body_object(request));
            domain::AiCallHandle call =
                services.chat.start_turn(std::move(turn), {}, [responder](const domain::ChatTurnResult& result) mutable {
                  responder.complete(chat_reply(result));
                });
            // A caller that hangs up cancels the call: the provider connection closes and nothing is stored.
            std::weak_ptr<domain::AiCall> weak = call;
            // The cancel hook holds only a weak reference, so it does not keep an ended call
            // alive; once the call is gone, lock fails and cancelling does nothing.
            responder.on_cancel([weak] {
              if (auto live = weak.lock()) live->cancel();
            });
          },
  });
  // Unlike the two AI routes above it, this one is marked blocking and returns its response
  // directly instead of through a Responder.
  router.add({
      .method = "POST",
      .pattern = "/api/ai/analyze-resume",
      .tag = "ai",
      .summary = "Analyse a résumé",
      .description =
          "Strengths, improvements and suggestions for a résumé, with its score. Reuses the analysis stored for the "
          "résumé's current revision (a score just made), so it costs no second AI request; otherwise it scores the "
          "résumé and asks the AI (purpose resume) like POST /api/resumes/{id}/ai-score, and stores the result. "
          "Without a usable provider the rules answer alone (aiStatus unavailable). 422 for a missing resumeId, 404 "
          "for an unknown one.",
      .request_example = {{"resumeId", "9b2f6a1e-4c3d-4e5f-8a7b-1c2d3e4f5a6b"}},
      .response_example = Json::parse(R"({"resumeId": "9b2f6a1e-4c3d-4e5f-8a7b-1c2d3e4f5a6b", "score": 78,
        "band": "warning", "strengths": ["Sections: 4 of 4 sections present."],
        "improvements": ["Quantified results: 1 of 4 lines carry a figure."],
        "suggestions": [{"section": "summary", "text": "Name the engines you shipped with.", "source": "ai"}],
        "aiStatus": "used", "analyzedAt": "2026-03-02T10:00:00.000Z"})"),
      .blocking = true,
      .handler = [&services](const http::Request& request) {
        const Json& body = http::body_object(request);
        // resumeId must be a non-blank string; otherwise rejected_fields is thrown with resumeId
        // marked required, which the description gives as 422.
        const auto id = body.find("resumeId");
        if (id == body.end() || !id->is_string() || is_blank(id->get<std::string>()))
          throw domain::rejected_fields({{"resumeId", "required"}});
        // load_resume comes first, so an unknown id ends the request (404 per the description)
        // before any analysis is looked up.
        const auto resume = domain::load_resume(services.db, id->get<std::string>());
        // An analysis already stored for the résumé is reused as is; only when stored_analysis
        // returns nothing does analyze_resume run. Both paths are shaped by analysis_view.
        auto analysis = domain::stored_analysis(services.db, resume);
        if (!analysis)
          analysis = domain::analyze_resume(services.db, services.ai, resume,
                                            analysis_request(services, resume, std::nullopt));
        return http::json_response(domain::analysis_view(*analysis));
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
        // days_param validates the query before the report is built, so a bad days value costs no
        // database work.
        return http::json_response(domain::usage_report(services.db, days_param(request)));
      },
  });
}

}  // namespace tully::api
