/*
 * Holds every area's schema as one ordered table of numbered migrations and hands it out as a
 * span. Version 1's tables are defined here; every other number points at an area's own SQL
 * constant.
 */
#include "domain/schema.hpp"

#include "domain/ai/ai_schema.hpp"
#include "domain/chat/chat_schema.hpp"
#include "domain/cover_letters/cover_letters_schema.hpp"
#include "domain/gamification/progress_schema.hpp"
#include "domain/jobs/jobs_schema.hpp"
#include "domain/portfolio/portfolio_schema.hpp"
#include "domain/resumes/resume_schema.hpp"
#include "domain/runs/runs_schema.hpp"
#include "domain/search/search_schema.hpp"
#include "domain/studios/studios_schema.hpp"

namespace tully::domain {
namespace {

// Version 1 spans three areas (named documents, access keys, sealed secrets) and stays as released.
constexpr std::string_view kFoundationSchema = R"sql(
CREATE TABLE documents (
  name TEXT PRIMARY KEY,
  body TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE access_keys (
  id TEXT PRIMARY KEY,
  key_hash TEXT NOT NULL UNIQUE,
  created_at TEXT NOT NULL
);
CREATE TABLE secrets (
  name TEXT PRIMARY KEY,
  sealed BLOB NOT NULL,
  updated_at TEXT NOT NULL
);
)sql";

// Each entry pairs a number with a description and its SQL. The numbers run from 1 to 12 in
// ascending order without gaps, so a new area takes the next number at the end.
constexpr store::Migration kMigrations[] = {
    {1, "documents, access keys, secrets", kFoundationSchema},
    {2, "workspace search index", kSearchSchema},
    {3, "progression: XP, streaks, action log, achievements, daily challenge claims", kProgressSchema},
    {4, "AI usage per day: attempts per provider and model, calls per purpose", kUsageSchema},
    {5, "chat sessions and turns", kChatSchema},
    {6, "job catalogue: postings, listings, saved jobs, applications, matches, rewards", kJobsSchema},
    {7, "resumes, their versions, analyses and guided question sets", kResumeSchema},
    {8, "cover letters", kCoverLetterSchema},
    {9, "the portfolio, its projects and their media", kPortfolioSchema},
    {10, "job enrichment: the AI's read of a posting and the jobs waiting for one", kJobEnrichmentSchema},
    {11, "the studio directory and its seed bookkeeping", kStudiosSchema},
    {12, "automation runs and their event logs", kRunsSchema},
};

}  // namespace

// The span views a static array, so it stays valid for the whole program.
std::span<const store::Migration> schema_migrations() { return kMigrations; }

}  // namespace tully::domain
