// Saved jobs and applications. A save or an application and its reward commit together; each reward is earned
// once per job (unsave and save again, or withdraw and apply again, earn nothing more).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "store/database.hpp"

namespace tully::domain {

inline const std::initializer_list<std::string_view> kApplicationStatuses = {"applied", "interviewing", "offered",
                                                                             "rejected", "withdrawn"};
inline constexpr std::size_t kNotesLimit = 20'000;          // characters sent at once
inline constexpr std::size_t kStoredNotesLimit = 200'000;   // characters kept after appending

// {id, jobId, savedAt, job}; the same answer when it was saved already. Refuses (not_found) an unknown job.
nlohmann::json save_job(store::Database& db, std::string_view job_id);
void unsave_job(store::Database& db, std::string_view job_id);  // nothing happens when it was not saved
nlohmann::json saved_jobs(store::Database& db);                   // newest first, closed postings included

// {id, jobId, status, notes, appliedAt, updatedAt, history: [{status, at}], job}. A second application to the same
// job answers the existing one with duplicate: true: differing non-empty notes are appended after a blank line, a
// withdrawn application returns to applied.
nlohmann::json apply_to_job(store::Database& db, std::string_view job_id, const std::string& notes);
// Moves an application to a status (one of kApplicationStatuses; the same status changes nothing) and, when
// given, replaces its notes. Refuses (not_found) an unknown application.
nlohmann::json update_application(store::Database& db, std::string_view id, const std::string& status,
                                  const std::optional<std::string>& notes);
nlohmann::json applications(store::Database& db);  // newest first

struct JobCounts {
  std::int64_t saved = 0, applications = 0, interviewing = 0, offered = 0;
  std::int64_t reached_interview = 0;  // applications whose history reached interviewing or offered
};
JobCounts job_counts(store::Database& db);

}  // namespace tully::domain
