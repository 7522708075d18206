/*
 * Stores and reads chat history in the chat_sessions and chat_turns tables, and moves it in and
 * out of backups. store_turn checks a turn, then creates or refreshes its session and inserts the
 * turn in one transaction. recent_turns and session_page_context feed the prompt. export_chat
 * writes the backup section that parse_chat reads back for validate_chat_export and import_chat.
 * Turns are ordered by the seq column, which no insert here binds, so history reads and exports
 * follow insertion order.
 */
#include "domain/chat/chat_store.hpp"

#include <algorithm>
#include <set>

#include "domain/backup_fields.hpp"
#include "domain/chat/page_context.hpp"
#include "domain/chat/session_id.hpp"
#include "domain/gamification/clock.hpp"
#include "domain/gamification/progress_store.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"

namespace tully::domain {

using nlohmann::json;

namespace {

constexpr std::string_view kChatSessionsCounter = "chatSessions";

// Appends an error instead of throwing, so check_turn can report every bad field at once. The
// limit counts UTF-8 characters, not bytes: a 200-character name of two-byte letters is 400 bytes
// and still passes.
void check_text(const std::string& text, std::size_t limit, const char* field, FieldErrors& errors) {
  if (is_blank(text) || !is_valid_utf8(text) || utf8_length(text) > limit)
    errors.push_back({field, "must be a text of 1 to " + std::to_string(limit) + " characters"});
}

// Collects every problem and throws them together as one rejected_fields error before any write,
// so an invalid turn changes nothing.
void check_turn(const ChatTurn& turn) {
  FieldErrors errors;
  if (!is_uuid(turn.session_id)) errors.push_back({"sessionId", "must be a UUID"});
  check_text(turn.user_text, kChatMessageLimit, "message", errors);
  check_text(turn.reply, kChatReplyLimit, "reply", errors);
  check_text(turn.provider, kChatNameLimit, "provider", errors);
  check_text(turn.model, kChatNameLimit, "model", errors);
  if (!parse_iso_utc(turn.asked_at)) errors.push_back({"askedAt", "must be an ISO-8601 UTC time"});
  if (!parse_iso_utc(turn.answered_at)) errors.push_back({"answeredAt", "must be an ISO-8601 UTC time"});
  if (!errors.empty()) throw rejected_fields(errors);
}

// seq is not bound here, so the table supplies it; that column orders both recent_turns and
// export_chat.
void insert_turn(store::Database& db, const ChatTurn& t) {
  db.prepare(R"sql(
INSERT INTO chat_turns (id, session_id, user_text, reply, provider, model, asked_at, answered_at)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)
)sql")
      .bind(1, t.id).bind(2, t.session_id).bind(3, t.user_text).bind(4, t.reply).bind(5, t.provider)
      .bind(6, t.model).bind(7, t.asked_at).bind(8, t.answered_at)
      .run();
}

// Reads columns 0 to 7 in ChatTurn's member order, so every SELECT passed here must list its
// columns in that same order.
ChatTurn turn_from(store::Statement& s) {
  return {s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5), s.text(6), s.text(7)};
}

struct StoredSession {
  std::string id, created_at, last_active_at;
  std::optional<json> page_context;
};

struct ChatDocument {
  std::vector<StoredSession> sessions;
  std::vector<ChatTurn> turns;
};

void insert_session(store::Database& db, const StoredSession& s) {
  auto stmt = db.prepare("INSERT INTO chat_sessions (id, created_at, last_active_at, page_context) VALUES (?1, ?2, ?3, ?4)");
  stmt.bind(1, s.id).bind(2, s.created_at).bind(3, s.last_active_at);
  // A session without page context stores SQL NULL; one with it stores the JSON as text.
  if (s.page_context) stmt.bind(4, s.page_context->dump());
  else stmt.bind_null(4);
  stmt.run();
}

std::string uuid_member(const json& record, const char* key, const std::string& path) {
  const json& value = section_member(record, key, path);
  if (!value.is_string() || !is_uuid(value.get_ref<const std::string&>()))
    throw SectionProblem{join_path(path, key), "must be a UUID"};
  return value.get<std::string>();
}

// Sessions are read before turns so that each turn's sessionId can be checked against the listed
// ids. Repeated session or turn ids are refused, and so are turns of unlisted sessions. The first
// problem throws, so a document is accepted only whole.
ChatDocument parse_chat(const json& document) {
  if (!document.is_object()) throw SectionProblem{"", "must be an object"};
  section_version(document, kChatExportVersion);
  ChatDocument parsed;
  std::set<std::string> session_ids;
  const json& sessions = section_list(document, "sessions", "");
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    const std::string path = index_path("sessions", i);
    const json& s = sessions[i];
    StoredSession session{uuid_member(s, "id", path), section_instant(s, "createdAt", path),
                          section_instant(s, "lastActiveAt", path), std::nullopt};
    // An object is bounded through read_page_context like a live request's context; null means no
    // context; anything else is refused.
    const json& context = section_member(s, "pageContext", path);
    if (context.is_object()) session.page_context = read_page_context(context);
    else if (!context.is_null()) throw SectionProblem{join_path(path, "pageContext"), "must be an object or null"};
    if (!session_ids.insert(session.id).second) throw SectionProblem{path, "repeats the session " + session.id};
    parsed.sessions.push_back(std::move(session));
  }
  std::set<std::string> turn_ids;
  const json& turns = section_list(document, "turns", "");
  for (std::size_t i = 0; i < turns.size(); ++i) {
    const std::string path = index_path("turns", i);
    const json& t = turns[i];
    ChatTurn turn{uuid_member(t, "id", path),
                  uuid_member(t, "sessionId", path),
                  section_text(t, "userText", path, kChatMessageLimit),
                  section_text(t, "reply", path, kChatReplyLimit),
                  section_text(t, "provider", path, kChatNameLimit),
                  section_text(t, "model", path, kChatNameLimit),
                  section_instant(t, "askedAt", path),
                  section_instant(t, "answeredAt", path)};
    if (!session_ids.contains(turn.session_id))
      throw SectionProblem{join_path(path, "sessionId"), "names a session the backup does not list"};
    if (!turn_ids.insert(turn.id).second) throw SectionProblem{path, "repeats the turn " + turn.id};
    parsed.turns.push_back(std::move(turn));
  }
  return parsed;
}

}  // namespace

ChatTurn store_turn(store::Database& db, const NewChatTurn& turn) {
  ChatTurn stored{new_uuid(),     turn.session_id, turn.user_text, turn.reply,
                  turn.provider,  turn.model,      turn.asked_at,  turn.answered_at};
  // Checked before the transaction, so an invalid turn touches nothing. The id is new on every
  // call, so storing the same NewChatTurn twice gives two turns.
  check_turn(stored);
  // Re-bounded through read_page_context even when the caller already did, so what is stored is
  // the bounded record, kept as JSON text.
  const std::optional<std::string> context =
      turn.page_context ? std::optional(read_page_context(*turn.page_context).dump()) : std::nullopt;
  db.transaction([&] {
    auto create = db.prepare(R"sql(
INSERT INTO chat_sessions (id, created_at, last_active_at, page_context) VALUES (?1, ?2, ?3, ?4)
ON CONFLICT (id) DO NOTHING
)sql");
    // A new session's created_at is this turn's asked_at and its last_active_at is the
    // answered_at.
    create.bind(1, stored.session_id).bind(2, stored.asked_at).bind(3, stored.answered_at);
    if (context) create.bind(4, *context);
    else create.bind_null(4);
    create.run();
    // changes() must be read right after the insert. More than 0 means this turn created the
    // session, and only then is chatSessions raised, inside the same transaction.
    if (db.changes() > 0) {
      add_to_counter(db, kChatSessionsCounter, 1);  // the session's first stored turn
    } else {
      // An existing session keeps the greater of its stored last_active_at and this answered_at,
      // so a turn that finished earlier does not move it back. COALESCE keeps the stored page
      // context when the turn brings none.
      auto touch = db.prepare(
          "UPDATE chat_sessions SET last_active_at = MAX(last_active_at, ?2), "
          "page_context = COALESCE(?3, page_context) WHERE id = ?1");
      touch.bind(1, stored.session_id).bind(2, stored.answered_at);
      if (context) touch.bind(3, *context);
      else touch.bind_null(3);
      touch.run();
    }
    insert_turn(db, stored);
  });
  return stored;
}

std::vector<ChatTurn> recent_turns(store::Database& db, std::string_view session_id, std::size_t budget) {
  return db.read([&] {
    auto stmt = db.prepare(R"sql(
SELECT id, session_id, user_text, reply, provider, model, asked_at, answered_at
FROM chat_turns WHERE session_id = ?1 ORDER BY seq DESC
)sql");
    stmt.bind(1, session_id);
    std::vector<ChatTurn> newest_first;
    std::size_t used = 0;
    while (stmt.step()) {
      ChatTurn turn = turn_from(stmt);
      const std::size_t size = utf8_length(turn.user_text) + utf8_length(turn.reply);
      // Stops at the first turn that does not fit instead of skipping it, so the list has no gaps.
      // used never exceeds budget, so budget - used cannot wrap. Example: budget 100 and newest
      // sizes 40, 50, 30: the loop takes 40 (used 40), then 50 (used 90), then stops because 30 >
      // 10.
      if (size > budget - used) break;
      used += size;
      newest_first.push_back(std::move(turn));
    }
    // Read newest first to find where the budget ends, then reversed to oldest first; the example
    // returns the 50-character turn, then the 40.
    std::reverse(newest_first.begin(), newest_first.end());
    return newest_first;
  });
}

std::optional<json> session_page_context(store::Database& db, std::string_view session_id) {
  return db.read([&]() -> std::optional<json> {
    auto stmt = db.prepare("SELECT page_context FROM chat_sessions WHERE id = ?1");
    stmt.bind(1, session_id);
    if (!stmt.step() || stmt.is_null(0)) return std::nullopt;
    // With exceptions off, stored text that is not JSON yields a discarded value instead of
    // throwing. A missing session or a NULL column gives nullopt.
    return json::parse(stmt.text(0), nullptr, false);
  });
}

ChatCounts chat_counts(store::Database& db) {
  return db.read([&] {
    // Both counts come from turns, so a session row without a turn is not counted. Example: 3
    // turns in 2 sessions gives {2, 6}, two messages per turn.
    auto stmt = db.prepare("SELECT COUNT(DISTINCT session_id), COUNT(*) FROM chat_turns");
    ChatCounts counts;
    if (stmt.step()) counts = {stmt.integer(0), 2 * stmt.integer(1)};
    return counts;
  });
}

json export_chat(store::Database& db) {
  return db.read([&]() -> json {
    json sessions = json::array();
    // Ordered by creation time and then id, so sessions that share a created_at still come out in
    // a fixed order.
    auto s = db.prepare("SELECT id, created_at, last_active_at, page_context FROM chat_sessions ORDER BY created_at, id");
    while (s.step())
      sessions.push_back({{"id", s.text(0)},
                          {"createdAt", s.text(1)},
                          {"lastActiveAt", s.text(2)},
                          {"pageContext", s.is_null(3) ? json(nullptr) : json::parse(s.text(3), nullptr, false)}});
    json turns = json::array();
    auto t = db.prepare(
        "SELECT id, session_id, user_text, reply, provider, model, asked_at, answered_at FROM chat_turns ORDER BY seq");
    while (t.step()) {
      const ChatTurn turn = turn_from(t);
      turns.push_back({{"id", turn.id},
                       {"sessionId", turn.session_id},
                       {"userText", turn.user_text},
                       {"reply", turn.reply},
                       {"provider", turn.provider},
                       {"model", turn.model},
                       {"askedAt", turn.asked_at},
                       {"answeredAt", turn.answered_at}});
    }
    return {{"version", kChatExportVersion}, {"sessions", std::move(sessions)}, {"turns", std::move(turns)}};
  });
}

FieldErrors validate_chat_export(const json& document, const std::string& path) {
  // Reuses parse_chat, so a document that validates here is one that import_chat accepts.
  return section_problems(document, path, parse_chat);
}

void import_chat(store::Database& db, const json& document) {
  // The whole document is parsed before the transaction opens, so a refused document changes
  // nothing.
  const ChatDocument parsed = parse_section_or_refuse(document, "chat", parse_chat);
  db.transaction([&] {
    // Turns are deleted before sessions, and sessions are inserted before turns, so every turn's
    // session exists when the turn goes in. An import leaves the chatSessions counter as it was.
    db.exec("DELETE FROM chat_turns; DELETE FROM chat_sessions;");
    for (const auto& s : parsed.sessions) insert_session(db, s);
    for (const auto& t : parsed.turns) insert_turn(db, t);
  });
}

}  // namespace tully::domain
