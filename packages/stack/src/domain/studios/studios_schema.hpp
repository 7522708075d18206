// The studio directory's tables (schema version 11; never edited once released: later changes are new migrations).
// Lists (games, technologies, common roles, benefits) and the culture and enrichment objects are JSON text; the
// scalar fields are columns so the directory can be filtered and counted in SQL. `name_key` is the normalised name
// (case and corporate suffixes folded) that scraped companies are matched by. `origin` says who added the studio:
// `seed`, `scraped` or `user`. A seeded studio the user deleted is remembered in `studio_seed_removals`, and each
// seed version applied is a row of `studio_seed_versions`, so a seed is applied once and never brings a deleted
// studio back.
#pragma once

#include <string_view>

namespace tully::domain {

inline constexpr std::string_view kStudiosSchema = R"sql(
CREATE TABLE studios (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL,
  logo TEXT NOT NULL DEFAULT '',
  website TEXT NOT NULL DEFAULT '',
  careers_url TEXT NOT NULL DEFAULT '',
  location TEXT NOT NULL DEFAULT '',
  size TEXT NOT NULL DEFAULT '',
  type TEXT NOT NULL DEFAULT '',
  category TEXT NOT NULL DEFAULT '',
  founded INTEGER,
  description TEXT NOT NULL DEFAULT '',
  games TEXT NOT NULL DEFAULT '[]',
  technologies TEXT NOT NULL DEFAULT '[]',
  common_roles TEXT NOT NULL DEFAULT '[]',
  benefits TEXT NOT NULL DEFAULT '[]',
  culture TEXT NOT NULL DEFAULT '{}',
  interview_style TEXT NOT NULL DEFAULT '',
  remote_work INTEGER,
  region TEXT NOT NULL DEFAULT '',
  enrichment TEXT,
  origin TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  last_scraped_at TEXT
);
CREATE INDEX studios_by_name ON studios (lower(name));
CREATE INDEX studios_by_name_key ON studios (name_key);
CREATE TABLE studio_seed_removals (
  id TEXT PRIMARY KEY,
  removed_at TEXT NOT NULL
);
CREATE TABLE studio_seed_versions (
  version INTEGER PRIMARY KEY,
  applied_at TEXT NOT NULL
);
)sql";

}  // namespace tully::domain
