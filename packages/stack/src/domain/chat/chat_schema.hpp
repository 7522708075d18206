// The chat tables (schema version 5; never edited once released: later changes are new migrations). A session row is
// written with its first turn, so every session has at least one turn; turns keep their order by `seq`.
#pragma once

#include <string_view>

namespace tully::domain {

inline constexpr std::string_view kChatSchema = R"sql(
CREATE TABLE chat_sessions (
  id TEXT PRIMARY KEY,
  created_at TEXT NOT NULL,
  last_active_at TEXT NOT NULL,
  page_context TEXT
);
CREATE TABLE chat_turns (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  session_id TEXT NOT NULL REFERENCES chat_sessions (id) ON DELETE CASCADE,
  user_text TEXT NOT NULL,
  reply TEXT NOT NULL,
  provider TEXT NOT NULL,
  model TEXT NOT NULL,
  asked_at TEXT NOT NULL,
  answered_at TEXT NOT NULL
);
CREATE INDEX chat_turns_by_session ON chat_turns (session_id, seq);
)sql";

}  // namespace tully::domain
