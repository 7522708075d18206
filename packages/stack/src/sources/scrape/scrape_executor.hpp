// The executor of a `scrape` run: it starts the automation runner with the target's job, turns the listings it
// streams into jobs-ingest batches that commit as they arrive, adds the companies it names to the studio directory,
// hands new and changed jobs to the job enrichment, briefs up to 10 new or changed studios through the AI, and
// shapes the run's output.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "automation/runner_process.hpp"
#include "domain/runs/run_executor.hpp"
#include "store/database.hpp"

namespace tully::sources {

struct ScrapeDeps {
  store::Database& db;
  std::function<automation::RunnerCommand()> runner_command;
  // New and changed jobs for the background enrichment; may be empty (nothing is queued then).
  std::function<void(const std::vector<std::string>&)> enqueue_job_enrichment;
  // Whether an AI provider is usable with these settings (studio briefs are skipped with a warning otherwise).
  std::function<bool(const nlohmann::json& settings)> ai_usable;
  // Writes one studio's AI brief (domain::analyze_studio with the gateway); throws its refusals.
  std::function<void(const std::string& studio_id)> brief_studio;
  // {hostDelayMs, pageTimeoutMs} passed to the runner: only tests and benchmarks set them.
  nlohmann::json overrides = nullptr;
  // Why a target cannot run right now (capability issues or the runtime's message), as the refusal's details; null
  // when it can. Empty: only the portal settings are checked.
  std::function<nlohmann::json(const std::string& target, const nlohmann::json& settings)> capability_problem;
  // The settings a trigger is checked against (the run itself gets the settings of its start).
  std::function<nlohmann::json()> settings;
};

inline constexpr std::size_t kStudioBriefsPerRun = 10;
inline constexpr std::size_t kIngestBatchSize = 20;
inline constexpr std::size_t kStudiosPerRun = 200;

class ScrapeExecutor : public runs::RunExecutor {
 public:
  explicit ScrapeExecutor(ScrapeDeps deps) : deps_(std::move(deps)) {}
  runs::RunOutcome run(const runs::RunJob& job, runs::RunReporter& reporter, std::stop_token cancel) override;

 private:
  ScrapeDeps deps_;
};

// TULLY_SCRAPE_HOST_DELAY_MS / TULLY_SCRAPE_PAGE_TIMEOUT_MS as runner overrides (tests and benchmarks), else null.
nlohmann::json scrape_overrides_from_environment();

}  // namespace tully::sources
