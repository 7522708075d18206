// The job catalogue's rows: building a job's served record from its cleaned text and classification, writing it
// with its two index entries (workspace search, match text), removing it, and the reads the API serves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/jobs/classify.hpp"
#include "store/database.hpp"

namespace tully::domain {

inline constexpr std::int64_t kDefaultJobListLimit = 500, kMaxJobListLimit = 2000;

// What the catalogue keeps of a posting besides its classification (the jobs.source_text column): enough to rebuild
// the record when the taxonomy changes.
struct JobText {
  PostingText text;
  std::string posted_at;  // API form
  std::optional<std::string> url, application_url;
  nlohmann::json salary;  // null, a text or {min, max, currency, frequency?}
};

nlohmann::json job_text_to_json(const JobText& job);
JobText job_text_from_json(const nlohmann::json& stored);

nlohmann::json build_job_record(std::string_view id, std::string_view source, std::string_view content_hash,
                                const JobText& job, const Classification& classification);

// The settings the catalogue follows: the taxonomy and the labels for a blank company or location.
struct CatalogueSettings {
  nlohmann::json taxonomy;
  std::string unknown_company = "Unknown company", unknown_location = "Unknown location";
};
CatalogueSettings catalogue_settings(store::Database& db);

// Writes the record, its workspace search entry and its match text (after the row exists).
void index_job(store::Database& db, std::int64_t seq, const nlohmann::json& record, const JobText& job);
// Deletes a job with its listings, index entries and stored matches.
void remove_job(store::Database& db, std::string_view id);
bool job_is_kept(store::Database& db, std::string_view id);  // saved or applied to

// Adds `enrichment` when one was made from the record's current text (contentHash).
void attach_enrichment(store::Database& db, nlohmann::json& record);

// The served record (closedAt for a kept posting that left its board, the latest résumé match's fields), or nothing.
std::optional<nlohmann::json> read_job(store::Database& db, std::string_view id);
// Open jobs, newest postedDate first, then id: the served records (with enrichment and the latest résumé match's
// fields) as one JSON array text.
std::string open_jobs_json(store::Database& db, std::int64_t limit);
nlohmann::json list_open_jobs(store::Database& db, std::int64_t limit);  // the same, parsed
std::int64_t count_open_jobs(store::Database& db);

}  // namespace tully::domain
