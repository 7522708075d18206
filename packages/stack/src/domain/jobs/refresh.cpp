/*
 * Runs one refresh of all planned job sources and makes concurrent callers share it. refresh()
 * gives the first caller a promise whose shared future is published in running_; that caller runs
 * run() outside the lock while others wait on the same future and get the same answer or
 * exception. run() plans sources from settings, fetches every source that has a reader through
 * fetch_all, and ingests each one as its read completes. Readers not finished by the deadline are
 * marked failed. The per-source records are then summed and logged, and the latest résumé match is
 * rescored. The changed job ids are handed on before the answer gets its totals.
 */
#include "domain/jobs/refresh.hpp"

#include <algorithm>

#include "domain/jobs/catalogue.hpp"
#include "domain/jobs/ingest.hpp"
#include "domain/jobs/resume_match.hpp"
#include "sources/company_boards.hpp"
#include "util/log.hpp"
#include "util/refusal.hpp"
#include "util/time.hpp"

namespace tully::domain {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kParallelRequests = 4;

// took is measured from the start of the whole refresh, not from when this source began.
struct SourceReport {
  json record;
  Clock::duration took{};
};

// Every count starts at 0, so the totals loop can add the counts of sources that were never
// ingested.
json source_record(const sources::PlannedSource& s) {
  return {{"source", s.source}, {"key", s.key}, {"company", s.company}, {"status", s.status},
          {"fetched", 0},       {"added", 0},   {"updated", 0},         {"unchanged", 0},
          {"closed", 0},        {"skipped", 0}};
}

}  // namespace

std::chrono::milliseconds refresh_deadline(long provider_timeout_ms) {
  // For example, 5000 ms doubles to 10000 and is raised to 30000; 40000 gives 80000; 90000 gives
  // 180000 and is capped at 120000.
  return std::chrono::milliseconds(std::clamp<long>(2 * provider_timeout_ms, 30'000, 120'000));
}

JobRefresher::JobRefresher(store::Database& db, std::function<json()> settings, std::function<json()> profile,
                           std::chrono::milliseconds deadline,
                           std::function<void(const std::vector<std::string>&)> changed)
    : db_(db), settings_(std::move(settings)), profile_(std::move(profile)), changed_(std::move(changed)),
      deadline_(deadline) {}

json JobRefresher::refresh() {
  std::shared_future<json> result;
  std::optional<std::promise<json>> mine;
  {
    std::lock_guard lock(mutex_);
    if (running_) {
      // Copies the shared future, so this caller only waits and never runs run() itself.
      result = *running_;  // one is running: wait for it and share its answer
    } else {
      mine.emplace();
      running_ = mine->get_future().share();
      result = *running_;
    }
  }
  // Only the caller that created the promise runs the refresh. An exception is stored in the
  // promise, so get() rethrows it to every waiter.
  if (mine) {
    try {
      mine->set_value(run());
    } catch (...) {
      mine->set_exception(std::current_exception());
    }
    std::lock_guard lock(mutex_);
    // Cleared only after the value is set: a request arriving between the two gets the finished
    // answer, and one arriving after starts a new refresh.
    running_.reset();
  }
  return result.get();
}

json JobRefresher::run() {
  const std::string started_at = iso_now();
  const auto started = Clock::now();
  const json providers =
      settings_().value("automationSettings", json::object()).value("jobProviders", json::object());
  const long timeout_ms = providers.value("providerTimeoutMs", 5000L);
  // A deadline_ of 0 or less selects the derived rule from the provider timeout.
  const auto deadline = deadline_.count() > 0 ? deadline_ : refresh_deadline(timeout_ms);

  std::vector<sources::PlannedSource> plan = sources::plan_job_sources(providers);
  std::vector<SourceReport> reports;
  std::vector<sources::SourceReader*> readers;
  // Only plan entries with a reader are fetched; the others keep the status and reason from the
  // plan.
  std::vector<std::size_t> reader_source;  // reader index → plan index
  std::vector<std::string> changed;        // jobs added or rewritten, for the enrichment
  for (std::size_t i = 0; i < plan.size(); ++i) {
    reports.push_back({source_record(plan[i])});
    if (!plan[i].reason.empty()) reports.back().record["reason"] = plan[i].reason;
    if (plan[i].reader) {
      readers.push_back(plan[i].reader.get());
      reader_source.push_back(i);
    }
  }

  // Each source is stored as soon as it has been read, in its own transaction, while the others continue.
  auto store_source = [&](std::size_t r) {
    // fetch_all passes the reader index; reader_source maps it back to the plan and report of that
    // source.
    const std::size_t i = reader_source[r];
    auto& outcome = plan[i].reader->outcome;
    json& record = reports[i].record;
    reports[i].took = Clock::now() - started;
    record["status"] = outcome.status;
    record["fetched"] = outcome.fetched;
    // A failed read ingests nothing, so this source's stored jobs are left as they were.
    if (outcome.status == "failed") {
      record["reason"] = outcome.reason;
      return;
    }
    try {
      // The flag is true only for status "ok", so a truncated read is passed as incomplete.
      const IngestResult counts = ingest_postings(
          db_, {plan[i].source, plan[i].key, plan[i].company, outcome.status == "ok", std::move(outcome.postings)});
      record["added"] = counts.added;
      record["updated"] = counts.updated;
      record["unchanged"] = counts.unchanged;
      record["closed"] = counts.closed;
      record["skipped"] = counts.skipped;
      changed.insert(changed.end(), counts.changed.begin(), counts.changed.end());
    } catch (const std::exception& error) {
      log_error("job refresh: storing " + plan[i].source + " " + plan[i].key + " failed: " + error.what());
      record["status"] = "failed";
      record["reason"] = "The postings could not be stored.";
    }
  };
  sources::FetchOptions options;
  options.request_timeout = std::chrono::milliseconds(timeout_ms);
  options.deadline = started + deadline;
  options.max_parallel = kParallelRequests;
  const std::vector<bool> finished = sources::fetch_all(readers, options, store_source);
  for (std::size_t r = 0; r < readers.size(); ++r) {
    if (finished[r]) continue;
    json& record = reports[reader_source[r]].record;
    record["status"] = "failed";
    // Integer division gives whole seconds, e.g. 30000 ms is reported as "30 s".
    record["reason"] = "The refresh deadline (" + std::to_string(deadline.count() / 1000) + " s) passed.";
    reports[reader_source[r]].took = Clock::now() - started;
  }

  json answer = {{"startedAt", started_at}, {"added", 0}, {"updated", 0}, {"unchanged", 0}, {"closed", 0}};
  json list = json::array();
  bool answered = false, failed = false;
  for (auto& report : reports) {
    json& r = report.record;
    for (const char* key : {"added", "updated", "unchanged", "closed"}) answer[key] = answer[key].get<int>() + r[key].get<int>();
    // A source answered when it read fully or was truncated. Sources that were only planned count
    // as neither answered nor failed.
    answered = answered || r["status"] == "ok" || r["status"] == "truncated";
    failed = failed || r["status"] == "failed";
    // One line per source: what, how it went, how many, how long. Never a body or a secret.
    log_info("job refresh " + r["source"].get<std::string>() + " " + r["key"].get<std::string>() + " " +
             r["status"].get<std::string>() + " " + std::to_string(r["fetched"].get<int>()) + " postings " +
             std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(report.took).count()) + " ms");
    list.push_back(std::move(r));
  }
  // The refresh refuses only when some source failed and none answered. An empty plan, or one with
  // only skipped sources, still answers with zero counts.
  if (failed && !answered)
    throw Refusal(RefusalKind::upstream_failed, refusal_codes::job_sources_failed, "No job source could be read.",
                  {{"sources", list}});
  // The latest résumé match follows the new catalogue (AI explanations stay where a job did not change).
  if (answer["added"].get<int>() + answer["updated"].get<int>() + answer["closed"].get<int>() > 0) {
    // Only runs when the catalogue changed. A rescoring failure is logged and does not fail the
    // refresh, since the postings are already stored.
    try {
      rescore_latest_resume_match(db_, profile_());
    } catch (const std::exception& error) {
      log_error(std::string("job refresh: rescoring the latest match failed: ") + error.what());
    }
  }
  if (changed_ && !changed.empty()) {
    try {
      // Called once, after every source has been stored. It gets the ids from all sources
      // together.
      changed_(changed);
    } catch (const std::exception& error) {
      log_error(std::string("job refresh: queueing the enrichment failed: ") + error.what());
    }
  }
  answer["sources"] = std::move(list);
  // Counted after ingestion, so the total includes this refresh's additions and closures.
  answer["total"] = count_open_jobs(db_);
  answer["finishedAt"] = iso_now();
  answer["durationMs"] = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  if (plan.empty())
    answer["notice"] =
        "No job source is enabled. Add Greenhouse boards, Lever companies or company boards in Settings → Job "
        "Intelligence.";
  return answer;
}

}  // namespace tully::domain
