// The automation runs' tables (schema version 12; never edited once released: later changes are new migrations).
// `runs` holds every member of the run record; JSON members (input, output, screenshots, error) are JSON text.
// Beside them: `run_at` (a schedule's start time, UTC ISO; null for immediate runs), `flight_key` (the kind's
// single-flight key, e.g. the scrape target), `process_ids` (the runner's processes, for the start-up repair) and
// `kind_data` (what a kind keeps about a run that is not part of the record). `run_events` is the append-only event
// log: each row is the frame exactly as sent, numbered from 0 per run.
#pragma once

#include <string_view>

namespace tully::domain {

inline constexpr std::string_view kRunsSchema = R"sql(
CREATE TABLE runs (
  id TEXT PRIMARY KEY,
  type TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('pending', 'running', 'success', 'error', 'cancelled')),
  job_id TEXT,
  input TEXT,
  output TEXT,
  screenshots TEXT NOT NULL DEFAULT '[]',
  error TEXT,
  progress INTEGER,
  current_step INTEGER,
  total_steps INTEGER,
  started_at TEXT,
  completed_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  exit_code INTEGER,
  timed_out INTEGER NOT NULL DEFAULT 0,
  aborted INTEGER NOT NULL DEFAULT 0,
  execution_ms INTEGER,
  run_at TEXT,
  flight_key TEXT NOT NULL DEFAULT '',
  process_ids TEXT NOT NULL DEFAULT '[]',
  kind_data TEXT NOT NULL DEFAULT '{}'
);
CREATE INDEX runs_by_created ON runs(created_at);
CREATE INDEX runs_by_status ON runs(status);
CREATE INDEX runs_schedules ON runs(run_at) WHERE status = 'pending' AND run_at IS NOT NULL;
CREATE TABLE run_events (
  run_id TEXT NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
  sequence INTEGER NOT NULL,
  event_type TEXT NOT NULL,
  frame TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE (run_id, sequence)
);
)sql";

}  // namespace tully::domain
