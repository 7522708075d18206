// Job enrichment: a short AI read of a posting (a summary, hiring signals, interview focus areas, pitch angles) for
// the jobs a refresh or a scraper run added or changed. The jobs wait in a table, so a restart picks them up again;
// one background thread asks the AI about one job at a time, newest posting first, and never holds a request.
//
//   JobEnricher enricher(db, ai);
//   enricher.enqueue(ingest_result.changed);   // after a refresh or a scraper batch: the newest 25 open ones
//
// A failure leaves the job without enrichment (one log line, no content); a kill loses nothing but the job in
// flight, which is asked about again at the next start.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/ai/gateway.hpp"
#include "store/database.hpp"

namespace tully::domain {

inline constexpr std::size_t kEnrichmentsPerBatch = 25;   // per refresh or scraper run
inline constexpr std::size_t kEnrichmentQueueLimit = 100;  // waiting jobs kept at most (the newest)
inline constexpr std::size_t kEnrichmentItemsLimit = 4;    // entries kept per list

// The model's reply as {summary, hiringSignals, interviewFocusAreas, candidatePitchAngles}: a non-blank summary,
// lists of non-blank texts (the first four kept, each capped); nothing when the reply is not that.
std::optional<nlohmann::json> read_enrichment(std::string_view reply);

// The prompt for one job (its served record): the posting goes in as quoted JSON data, never as instructions.
std::vector<ai::ChatMessage> enrichment_prompt(const nlohmann::json& job);

// Queues the newest `kEnrichmentsPerBatch` open jobs among `job_ids` (one transaction), then trims the queue to
// `kEnrichmentQueueLimit` jobs, dropping the oldest postings.
void queue_enrichment(store::Database& db, const std::vector<std::string>& job_ids);
std::size_t queued_enrichments(store::Database& db);

class JobEnricher {
 public:
  // Starts the worker, which first works through what an earlier run left queued. `usable` says whether any AI
  // provider is configured: without one nothing is queued and nothing is asked (no call, no usage recorded).
  JobEnricher(store::Database& db, AiGateway& ai, std::function<bool()> usable = [] { return true; });
  ~JobEnricher();  // cancels the call in flight; its job stays queued
  JobEnricher(const JobEnricher&) = delete;
  JobEnricher& operator=(const JobEnricher&) = delete;

  // New or changed jobs (from a refresh, a scraper run): queued durably, then enriched in the background.
  void enqueue(const std::vector<std::string>& job_ids);

 private:
  void run();
  // Enriches the newest queued job; false when nothing is queued or the worker should stop asking.
  bool enrich_next();

  store::Database& db_;
  AiGateway& ai_;
  std::function<bool()> usable_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false, woken_ = true;
  AiCallHandle in_flight_;
  std::thread thread_;
};

}  // namespace tully::domain
