// The résumé tables (schema version 7; never edited once released: later changes are new migrations).
// `content` holds the checked résumé content as JSON; `revision` grows by one with every write, so work that read a
// résumé (an AI rewrite, a stored analysis) can tell whether it still describes it. At most one row is the default.
#pragma once

#include <string_view>

namespace tully::domain {

inline constexpr std::string_view kResumeSchema = R"sql(
CREATE TABLE resumes (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  template TEXT NOT NULL,
  theme TEXT NOT NULL,
  is_default INTEGER NOT NULL DEFAULT 0 CHECK (is_default IN (0, 1)),
  content TEXT NOT NULL,
  revision INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE UNIQUE INDEX resumes_one_default ON resumes (is_default) WHERE is_default = 1;
CREATE INDEX resumes_by_update ON resumes (updated_at);
CREATE TABLE resume_versions (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  resume_id TEXT NOT NULL REFERENCES resumes (id) ON DELETE CASCADE,
  revision INTEGER NOT NULL,
  content TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX resume_versions_by_resume ON resume_versions (resume_id, seq);
CREATE TABLE resume_analyses (
  resume_id TEXT PRIMARY KEY REFERENCES resumes (id) ON DELETE CASCADE,
  revision INTEGER NOT NULL,
  job_id TEXT NOT NULL DEFAULT '',
  analysis TEXT NOT NULL,
  analyzed_at TEXT NOT NULL
);
CREATE TABLE resume_question_sets (
  id TEXT PRIMARY KEY,
  target_role TEXT NOT NULL,
  studio_name TEXT NOT NULL DEFAULT '',
  experience_level TEXT NOT NULL DEFAULT '',
  questions TEXT NOT NULL,
  source TEXT NOT NULL,
  created_at TEXT NOT NULL
);
)sql";

}  // namespace tully::domain
