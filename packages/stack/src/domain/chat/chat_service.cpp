#include "domain/chat/chat_service.hpp"

#include "domain/ai/routing.hpp"
#include "domain/chat/chat_prompt.hpp"
#include "domain/chat/page_context.hpp"
#include "domain/gamification/clock.hpp"
#include "domain/stats/stats.hpp"
#include "domain/workspace/workspace_state.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace tully::domain {

using nlohmann::json;

namespace {

constexpr std::string_view kChatPurpose = "chat";

std::string brand_text(const json& settings, const char* key, const char* fallback) {
  auto brand = settings.find("brandSettings");
  if (brand == settings.end() || !brand->is_object()) return fallback;
  auto value = brand->find(key);
  if (value == brand->end() || !value->is_string() || is_blank(value->get_ref<const std::string&>())) return fallback;
  return cap_text(trim(value->get_ref<const std::string&>()), 200);
}

// The provider the gateway will try first, whose history budget the prompt keeps to. With nothing configured the
// call fails before any prompt is sent, so the routed provider is as good as any.
ai::Provider first_provider(const json& settings_view) {
  const AttemptPlan plan = plan_attempts(kChatPurpose, settings_view, configured_providers(settings_view));
  return plan.attempts.empty() ? plan.routed : plan.attempts.front().provider;
}

}  // namespace

ChatService::ChatService(store::Database& db, WorkspaceState& workspace, AiGateway& ai)
    : db_(db), workspace_(workspace), ai_(ai) {}

std::vector<ai::ChatMessage> ChatService::messages_for(const ChatTurnRequest& request) const {
  const json settings = json::parse(*workspace_.public_settings_text());
  ChatPromptFacts facts;
  facts.assistant_name = brand_text(settings, "assistantName", "Tully");
  facts.brand_name = brand_text(settings, "name", "TullyForge");
  facts.today = format_date(local_date(Clock::now()));
  const json profile = workspace_.profile();
  facts.profile_summary = profile_summary(profile);
  facts.workspace_summary = workspace_summary(dashboard_stats(db_, profile));
  std::optional<json> context = request.page_context;
  if (!context) context = session_page_context(db_, request.session_id);
  if (context && context->is_object()) {
    facts.page_context = read_page_context(*context);
    if (auto entity = facts.page_context.find("entity"); entity != facts.page_context.end())
      facts.entity_description = describers_.describe(*entity);
  }
  auto history = recent_turns(db_, request.session_id, history_budget(first_provider(settings)));
  return chat_messages(chat_system_prompt(facts), history, request.message);
}

AiCallHandle ChatService::start_turn(ChatTurnRequest request, AiChunkCallback on_chunk, ChatTurnDone on_done) {
  // The turn's own handle exists before the gateway's call does, so the caller can cancel from the start.
  auto turn = std::make_shared<AiCall>();
  auto stored = std::make_shared<std::optional<ChatTurn>>();
  turn->on_done([stored, on_done = std::move(on_done)](const AiOutcome& outcome) {
    if (outcome.ok() && *stored) return on_done({.turn = **stored});
    AiFailure failure = outcome.failure.value_or(AiFailure{
        .kind = ai::FailureKind::bad_response, .message = "The assistant's reply could not be stored."});
    on_done({.failure = std::move(failure)});
  });
  // Until the call starts, a cancel ends the turn at once and no provider is asked.
  turn->set_canceller([weak = std::weak_ptr<AiCall>(turn)] {
    if (auto ended = weak.lock())
      ended->finish({.failure = AiFailure{.kind = ai::FailureKind::cancelled, .message = "The chat turn was cancelled."}});
  });
  auto job = [this, turn, stored, request = std::move(request), on_chunk = std::move(on_chunk)]() mutable {
    ask(turn, stored, std::move(request), std::move(on_chunk));
  };
  if (run_work_) run_work_(std::move(job));
  else job();
  return turn;
}

void ChatService::ask(const AiCallHandle& turn, const std::shared_ptr<std::optional<ChatTurn>>& stored,
                      ChatTurnRequest request, AiChunkCallback on_chunk) {
  if (turn->done()) return;  // cancelled while it waited for a worker
  std::vector<ai::ChatMessage> messages;
  try {
    messages = messages_for(request);
  } catch (const std::exception& error) {
    log_error(std::string("chat: the prompt could not be built: ") + error.what());
    turn->finish({.failure = AiFailure{.kind = ai::FailureKind::bad_response,
                                       .message = "The assistant could not prepare this turn. Try again."}});
    return;
  }
  AiCallOptions options{.label = "chat"};
  options.persist = [stored, request = std::move(request), asked_at = iso_now()](store::Database& db,
                                                                                 const AiAnswer& answer) {
    // A reply that is blank after trimming is no reply (store_turn refuses it, so the call fails as bad_response).
    *stored = store_turn(db, {request.session_id, request.message, trim(answer.text),
                              std::string(ai::provider_id(answer.provider)), answer.model, asked_at, iso_now(),
                              request.page_context});
  };
  AiCallHandle call = on_chunk ? ai_.stream(kChatPurpose, std::move(messages), std::move(options), std::move(on_chunk))
                               : ai_.complete(kChatPurpose, std::move(messages), std::move(options));
  call->on_done([turn](const AiOutcome& outcome) { turn->finish(outcome); });
  turn->set_canceller([call] { call->cancel(); });
  if (turn->done()) call->cancel();  // cancelled between the check above and here
}

}  // namespace tully::domain
