// Stored chat history: sessions and their turns (chat_schema.hpp). A turn is stored whole when its reply completes,
// so a failed or cancelled call leaves nothing behind; nothing is ever pruned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/json_fields.hpp"
#include "store/database.hpp"

namespace tully::domain {

// Bounds on what one turn stores (characters). A longer text is refused, never cut: a stored turn is what was said.
inline constexpr std::size_t kChatMessageLimit = 20'000;   // the user's text
inline constexpr std::size_t kChatReplyLimit = 200'000;    // the assistant's reply
inline constexpr std::size_t kChatNameLimit = 200;         // provider and model

struct ChatTurn {
  std::string id;  // the reply's id
  std::string session_id;
  std::string user_text;
  std::string reply;
  std::string provider;
  std::string model;
  std::string asked_at;     // ISO UTC
  std::string answered_at;  // ISO UTC
};

struct NewChatTurn {
  std::string session_id;  // a UUID (resolve_session_id)
  std::string user_text;
  std::string reply;
  std::string provider;
  std::string model;
  std::string asked_at;
  std::string answered_at;
  std::optional<nlohmann::json> page_context;  // read_page_context's record, when the request carried one
};

// Stores the turn in one transaction (joining the caller's): creates the session on its first turn and then adds 1
// to the progress counter `chatSessions`; updates the session's last activity and, when given, its page context.
// Refuses (invalid) a session id that is not a UUID, a blank or oversized text, a time that is not ISO UTC.
ChatTurn store_turn(store::Database& db, const NewChatTurn& turn);

// The newest turns of the session whose texts (user text + reply, in characters) fit in `budget` together, oldest
// first. Older turns go first: the newest turn that does not fit ends the list.
std::vector<ChatTurn> recent_turns(store::Database& db, std::string_view session_id, std::size_t budget);

// The page context last remembered on the session, if any.
std::optional<nlohmann::json> session_page_context(store::Database& db, std::string_view session_id);

struct ChatCounts {
  std::int64_t sessions = 0;  // sessions with at least one stored turn
  std::int64_t messages = 0;  // stored user and assistant messages (two per turn)
};
ChatCounts chat_counts(store::Database& db);

// The backup section: {"version": 1, "sessions": [{id, createdAt, lastActiveAt, pageContext}],
// "turns": [{id, sessionId, userText, reply, provider, model, askedAt, answeredAt}]} (turns oldest first).
inline constexpr int kChatExportVersion = 1;
nlohmann::json export_chat(store::Database& db);
FieldErrors validate_chat_export(const nlohmann::json& document, const std::string& path);
// Replaces every session and turn with the document's; a bad document is refused whole (invalid), changing nothing.
void import_chat(store::Database& db, const nlohmann::json& document);

}  // namespace tully::domain
