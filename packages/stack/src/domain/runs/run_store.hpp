// The runs' SQL: the run record as the API answers it, the run list, the stored event log, and the writes the run
// engine makes (each inside a transaction the caller holds).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/database.hpp"

namespace tully::runs {

using Json = nlohmann::json;

inline constexpr int kRunListDefault = 200;
inline constexpr int kRunListMax = 1000;
inline constexpr int kEventPageMax = 5000;

bool is_live_status(std::string_view status);  // pending or running
bool is_run_status(std::string_view status);

// Refuses (not_found, "Run not found.") an unknown id.
Json load_run(store::Database& db, std::string_view id);
std::optional<Json> find_run(store::Database& db, std::string_view id);  // inside a transaction or read

struct RunFilter {
  std::string type;    // empty: every type
  std::string status;  // empty: every status
  int limit = kRunListDefault;
};
// The newest `limit` runs matching the filter plus every live one that matches, newest first.
Json list_runs(store::Database& db, const RunFilter& filter);

// The stored frames with a sequence above `after` (all when none), in order, at most kEventPageMax.
Json stored_events(store::Database& db, std::string_view id, std::optional<std::int64_t> after);
// The stored frames as text, for the live channel's replay.
std::vector<std::string> stored_frames(store::Database& db, std::string_view id);
// The sequence the run's next event gets (0 for a run without events). Inside a transaction or read.
std::int64_t next_sequence(store::Database& db, std::string_view id);

// A schedule that is due: pending, with run_at at or before `now` (ISO UTC), earliest first.
struct ScheduledRun {
  std::string id, type;
  Json input;
  std::string run_at, flight_key;
};
std::vector<ScheduledRun> due_schedules(store::Database& db, std::string_view now);
std::optional<std::string> next_schedule_time(store::Database& db);  // the earliest pending run_at
std::int64_t pending_schedule_count(store::Database& db);

// Writes; call inside a transaction.
struct NewRun {
  std::string id, type;
  Json input;
  std::string created_at;
  std::optional<std::string> run_at;
  std::string flight_key;
};
void insert_run(store::Database& db, const NewRun& run);
void insert_event(store::Database& db, std::string_view id, std::int64_t sequence, std::string_view type,
                  const std::string& frame, std::string_view at);
// pending → running; false when the run was not pending (already started, cancelled or gone).
bool mark_running(store::Database& db, std::string_view id, std::string_view at);
void set_progress(store::Database& db, std::string_view id, std::optional<int> step, std::optional<int> total,
                  std::string_view at);
void set_screenshots(store::Database& db, std::string_view id, const Json& names, std::string_view at);

struct Terminal {
  std::string status;  // success, error or cancelled
  Json output;         // null when none
  Json error;          // null, a text or a run error
  std::optional<int> exit_code;
  bool timed_out = false, aborted = false;
  std::optional<int> steps;  // a result sets progress 100 and both step counts to this
  std::optional<Json> screenshots;
};
// Ends a live run; false when it had already ended.
bool finish_run(store::Database& db, std::string_view id, const Terminal& terminal, std::string_view at);

}  // namespace tully::runs
