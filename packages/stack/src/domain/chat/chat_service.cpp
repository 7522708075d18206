#include "domain/chat/chat_service.hpp"

#include "domain/ai/routing.hpp"
#include "domain/chat/chat_prompt.hpp"
#include "domain/chat/page_context.hpp"
#include "domain/gamification/clock.hpp"
#include "domain/stats/stats.hpp"
#include "domain/workspace/workspace_state.hpp"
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
  auto messages = messages_for(request);
  auto stored = std::make_shared<std::optional<ChatTurn>>();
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
  call->on_done([stored, on_done = std::move(on_done)](const AiOutcome& outcome) {
    if (outcome.ok() && *stored) return on_done({.turn = **stored});
    AiFailure failure = outcome.failure.value_or(AiFailure{
        .kind = ai::FailureKind::bad_response, .message = "The assistant's reply could not be stored."});
    on_done({.failure = std::move(failure)});
  });
  return call;
}

}  // namespace tully::domain
