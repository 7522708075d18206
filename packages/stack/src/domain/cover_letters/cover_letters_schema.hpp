// The cover-letter table (schema version 8; never edited once released: later changes are new migrations).
// `content` is the letter's section map as JSON text with its members in the order the client sent them (the order
// decides how sections outside the six known ones are read). `job_info`, `personal_info` and `company_research` are
// JSON objects carried for the client; `generation_*` say which model wrote the first draft. `last_logged_day` is the
// local day a save last wrote its action-log entry, so autosaves log at most one entry per letter and day.
#pragma once

#include <string_view>

namespace tully::domain {

inline constexpr std::string_view kCoverLetterSchema = R"sql(
CREATE TABLE cover_letters (
  id TEXT PRIMARY KEY,
  company TEXT NOT NULL,
  position TEXT NOT NULL,
  template TEXT NOT NULL,
  content TEXT NOT NULL,
  job_info TEXT NOT NULL DEFAULT '{}',
  personal_info TEXT NOT NULL DEFAULT '{}',
  company_research TEXT NOT NULL DEFAULT '{}',
  generation_provider TEXT,
  generation_model TEXT,
  generated_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  last_logged_day TEXT NOT NULL DEFAULT ''
);
CREATE INDEX cover_letters_by_creation ON cover_letters (created_at);
CREATE INDEX cover_letters_by_role ON cover_letters (lower(company), lower(position), updated_at);
)sql";

}  // namespace tully::domain
