// The one path every job source takes into the catalogue (the refresh's board readers, the browser scraper): a
// batch of raw postings is normalised (HTML to text, trimmed and capped texts, the unknown company and location
// labels, http(s) links only), classified with the current taxonomy, deduplicated (by the source's key, then by
// content hash), upserted and indexed (workspace search and the match index) in one transaction. A complete batch
// then closes what its source no longer lists.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/database.hpp"

namespace tully::domain {

struct ListSection {  // a heading and its items, e.g. "Requirements"
  std::string heading;
  std::vector<std::string> items;  // plain text or HTML
};

struct SalaryRange {
  double min = 0, max = 0;
  std::string currency;
  std::string frequency;  // "yearly", "monthly", "hourly" or empty when the board's interval is another one
};

struct RawPosting {  // what a source read, before any cleaning
  std::string external_id, title, company, location, description_html, url, apply_url, posted_at,
      workplace_type, commitment, salary_text;
  std::vector<std::string> departments;
  std::vector<ListSection> lists;
  std::optional<SalaryRange> salary;
};

// source: "greenhouse", "lever", a company board type or a portal; key: the board token or company slug;
// company: the name the user gave the board (used when a posting names none); complete: the batch is everything the
// source lists right now (only then does it close what it no longer lists).
struct PostingBatch {
  std::string source, key, company;
  bool complete = false;
  std::vector<RawPosting> postings;
};

struct IngestResult {
  int added = 0, updated = 0, unchanged = 0, closed = 0, skipped = 0;
  std::vector<std::string> changed;  // the jobs added or rewritten with new text (for the enrichment)
};

IngestResult ingest_postings(store::Database& db, const PostingBatch& batch);

// Text limits, in characters.
inline constexpr std::size_t kTitleLimit = 300, kNameLimit = 200, kDescriptionLimit = 100'000;

}  // namespace tully::domain
