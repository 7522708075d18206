// The job catalogue's tables (never edited once released: later changes are new migrations).
#pragma once

#include <string_view>

namespace tully::domain {

// jobs: one row per posting, `record` the JSON the API serves (without match fields); `source_text` keeps what the
//   classifier read, so a new taxonomy can reclassify without asking the boards again.
// job_sources: every listing of a job (source, board key, the board's id). A job stays open while a listing remains.
// jobs_fts: the job text the matcher ranks résumés against (rowid = jobs.seq).
// job_rewards: which job has earned which reward, so unsave/save or withdraw/apply earn nothing more.
inline constexpr std::string_view kJobsSchema = R"sql(
CREATE TABLE jobs (
  seq INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  record TEXT NOT NULL,
  source_text TEXT NOT NULL,
  content_hash TEXT NOT NULL,
  source TEXT NOT NULL,
  posted_at TEXT NOT NULL,
  first_seen_at TEXT NOT NULL,
  last_seen_at TEXT NOT NULL,
  closed_at TEXT,
  taxonomy_version TEXT NOT NULL
);
CREATE INDEX jobs_open_newest ON jobs(posted_at DESC, id) WHERE closed_at IS NULL;
CREATE INDEX jobs_content_hash ON jobs(content_hash);
CREATE INDEX jobs_taxonomy_version ON jobs(taxonomy_version);
CREATE TABLE job_sources (
  source TEXT NOT NULL,
  source_key TEXT NOT NULL,
  external_id TEXT NOT NULL,
  job_id TEXT NOT NULL REFERENCES jobs(id) ON DELETE CASCADE,
  last_seen_at TEXT NOT NULL,
  PRIMARY KEY (source, source_key, external_id)
);
CREATE INDEX job_sources_job ON job_sources(job_id);
CREATE VIRTUAL TABLE jobs_fts USING fts5(
  title, company, technologies, requirements, description,
  tokenize='unicode61 remove_diacritics 2'
);
CREATE TABLE saved_jobs (
  id TEXT PRIMARY KEY,
  job_id TEXT NOT NULL UNIQUE REFERENCES jobs(id),
  saved_at TEXT NOT NULL
);
CREATE TABLE job_applications (
  id TEXT PRIMARY KEY,
  job_id TEXT NOT NULL UNIQUE REFERENCES jobs(id),
  status TEXT NOT NULL,
  notes TEXT NOT NULL,
  applied_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE job_application_history (
  application_id TEXT NOT NULL REFERENCES job_applications(id) ON DELETE CASCADE,
  seq INTEGER NOT NULL,
  status TEXT NOT NULL,
  at TEXT NOT NULL,
  PRIMARY KEY (application_id, seq)
);
CREATE TABLE match_runs (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  resume_id TEXT,
  matched_at TEXT NOT NULL,
  method TEXT NOT NULL,
  provider TEXT,
  model TEXT,
  input_hash TEXT NOT NULL
);
CREATE TABLE job_matches (
  run_id TEXT NOT NULL REFERENCES match_runs(id) ON DELETE CASCADE,
  job_id TEXT NOT NULL,
  score REAL NOT NULL,
  breakdown TEXT NOT NULL,
  matched_skills TEXT NOT NULL,
  missing_skills TEXT NOT NULL,
  explanation TEXT,
  content_hash TEXT NOT NULL,
  PRIMARY KEY (run_id, job_id)
);
CREATE INDEX job_matches_job ON job_matches(job_id);
CREATE TABLE job_rewards (
  job_id TEXT NOT NULL,
  action TEXT NOT NULL,
  earned_at TEXT NOT NULL,
  PRIMARY KEY (job_id, action)
);
)sql";

// job_enrichments: the AI's short read of a posting, valid while the job's content_hash is the one it was made from.
// job_enrichment_queue: jobs waiting for one (bounded by the enricher), so a restart picks them up again.
inline constexpr std::string_view kJobEnrichmentSchema = R"sql(
CREATE TABLE job_enrichments (
  job_id TEXT PRIMARY KEY REFERENCES jobs(id) ON DELETE CASCADE,
  content_hash TEXT NOT NULL,
  enrichment TEXT NOT NULL
);
CREATE TABLE job_enrichment_queue (
  job_id TEXT PRIMARY KEY REFERENCES jobs(id) ON DELETE CASCADE,
  queued_at TEXT NOT NULL
);
)sql";

}  // namespace tully::domain
