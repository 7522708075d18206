// The portfolio tables (schema version 9; never edited once released: later changes are new migrations).
// One portfolio row exists from the start, so the builder always reads a record. Projects keep their place in
// `sort_order`; lists are JSON text. A project's picture is a row of portfolio_media (its files live in the data
// folder under media/portfolio/<id>/); `image` keeps what the user gave (an address or a media path).
// `last_logged_day` holds the local day a save was last written to the action log, so saves log once a day.
#pragma once

#include <string_view>

namespace tully::domain {

inline constexpr std::string_view kPortfolioSchema = R"sql(
CREATE TABLE portfolio (
  id TEXT PRIMARY KEY,
  metadata TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  last_logged_day TEXT NOT NULL DEFAULT ''
);
INSERT INTO portfolio (id, metadata, created_at, updated_at) VALUES (
  lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4' || substr(lower(hex(randomblob(2))), 2) ||
    '-' || substr('89ab', 1 + abs(random()) % 4, 1) || substr(lower(hex(randomblob(2))), 2) || '-' ||
    lower(hex(randomblob(6))),
  '{}', strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'));
CREATE TABLE portfolio_media (
  id TEXT PRIMARY KEY,
  format TEXT NOT NULL CHECK (format IN ('jpeg', 'png')),
  width INTEGER NOT NULL,
  height INTEGER NOT NULL,
  bytes INTEGER NOT NULL,
  sha256 TEXT NOT NULL,
  source_url TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL
);
CREATE INDEX portfolio_media_by_source ON portfolio_media (source_url) WHERE source_url <> '';
CREATE TABLE portfolio_projects (
  id TEXT PRIMARY KEY,
  portfolio_id TEXT NOT NULL REFERENCES portfolio (id) ON DELETE CASCADE,
  sort_order INTEGER NOT NULL,
  title TEXT NOT NULL,
  description TEXT NOT NULL,
  technologies TEXT NOT NULL DEFAULT '[]',
  tags TEXT NOT NULL DEFAULT '[]',
  platforms TEXT NOT NULL DEFAULT '[]',
  engines TEXT NOT NULL DEFAULT '[]',
  featured INTEGER NOT NULL DEFAULT 0 CHECK (featured IN (0, 1)),
  image TEXT NOT NULL DEFAULT '',
  live_url TEXT NOT NULL DEFAULT '',
  github_url TEXT NOT NULL DEFAULT '',
  role TEXT NOT NULL DEFAULT '',
  media_id TEXT REFERENCES portfolio_media (id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  last_logged_day TEXT NOT NULL DEFAULT ''
);
CREATE INDEX portfolio_projects_by_order ON portfolio_projects (sort_order);
CREATE INDEX portfolio_projects_by_media ON portfolio_projects (media_id) WHERE media_id IS NOT NULL;
)sql";

}  // namespace tully::domain
