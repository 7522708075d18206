// One chat turn, from the user's message to the stored turn: builds the prompt from what the stack keeps (the brand,
// the profile, the workspace counts, the session's page context and newest turns), asks the gateway for the `chat`
// purpose, and stores the turn in the transaction that records the call's usage — so a failed or cancelled call
// stores nothing and a client's retry stores the turn once. Shared by POST /api/ai/chat and /api/ws/chat.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/ai/gateway.hpp"
#include "domain/chat/chat_store.hpp"
#include "domain/chat/entity_describers.hpp"
#include "store/database.hpp"

namespace tully::domain {

class WorkspaceState;

struct ChatTurnRequest {
  std::string session_id;  // a UUID (resolve_session_id)
  std::string message;     // a non-blank text of at most kChatMessageLimit characters
  // read_page_context's record when the request carried one: remembered on the session with the stored turn.
  std::optional<nlohmann::json> page_context;
};

// Exactly one of the two.
struct ChatTurnResult {
  std::optional<ChatTurn> turn;  // the stored turn (its id is the reply's id)
  std::optional<AiFailure> failure;
};
using ChatTurnDone = std::function<void(const ChatTurnResult&)>;

// Runs a job on another thread (the server's worker pool).
using WorkRunner = std::function<void(std::function<void()>)>;

class ChatService {
 public:
  ChatService(store::Database& db, WorkspaceState& workspace, AiGateway& ai);

  // Where start_turn builds its prompt (a few database reads): set once, before the first turn, so a network thread
  // never waits on the database. Unset, the prompt is built on the caller's thread.
  void set_work_runner(WorkRunner run) { run_work_ = std::move(run); }

  // Features register how their entities are described in the prompt.
  EntityDescribers& describers() { return describers_; }

  // The messages the turn sends: system prompt, history within the budget of the provider tried first, message.
  std::vector<ai::ChatMessage> messages_for(const ChatTurnRequest& request) const;

  // Starts the turn and returns at once: the prompt is built on the work runner, then the gateway is asked. With
  // `on_chunk` the reply is streamed to it (on the AI thread); without, it is asked whole. `on_done` runs once,
  // after the turn is stored (or not), and must not block. Cancelling the handle before the prompt is built ends
  // the turn at once and asks no provider.
  AiCallHandle start_turn(ChatTurnRequest request, AiChunkCallback on_chunk, ChatTurnDone on_done);

 private:
  // Builds the prompt and starts the gateway's call, whose outcome ends `turn`.
  void ask(const AiCallHandle& turn, const std::shared_ptr<std::optional<ChatTurn>>& stored, ChatTurnRequest request,
           AiChunkCallback on_chunk);

  WorkRunner run_work_;
  store::Database& db_;
  WorkspaceState& workspace_;
  AiGateway& ai_;
  EntityDescribers describers_;
};

}  // namespace tully::domain
