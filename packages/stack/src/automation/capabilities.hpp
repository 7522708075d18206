// The capability audit: one record per thing automation can do (the seven scrape targets, then job applying), with
// whether it is ready, why not, and what it offers. Runtime problems (Node, playwright-core, the browser) are never
// issues (the client words unknown issue codes as a missing fallback URL): they make `configured` false and are
// described in the response's `runtime` member.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "automation/runtime_probe.hpp"

namespace tully::automation {

// What a registered run kind offers, as the audit needs it.
struct KindCoverage {
  std::string type;                          // "scrape", later "job_apply"
  std::vector<std::string> capability_ids;   // e.g. "scrape_studios", "scrape_jobs_hitmarker"
  bool manual_run = true, scheduled_run = true, run_history = true, live_updates = true;
};

struct ScrapeTarget {
  const char* target;     // "studios", "jobs_hitmarker", …
  const char* portal_id;  // nullptr for studios
  const char* party;      // the default display name
};
// In the order they are listed everywhere.
const std::vector<ScrapeTarget>& scrape_targets();

// GET /api/automation/capabilities. `settings` is the normalised settings record, or nothing when it could not be
// read.
Json capabilities(const std::optional<Json>& settings, const RuntimeStatus& runtime,
                  const std::vector<KindCoverage>& kinds);

// Why a scrape of `target` cannot start now: a readable message and the details of the 422
// `capability_not_configured` (the capability's issues, or the runtime's status). Nothing when it can start.
struct CapabilityProblem {
  std::string message;
  Json details;
};
std::optional<CapabilityProblem> capability_problem(const std::string& target, const std::optional<Json>& settings,
                                                    const RuntimeStatus& runtime,
                                                    const std::vector<KindCoverage>& kinds);

// The browser settings a run uses: {defaultBrowser, headless} from the automation settings, with defaults.
std::string default_browser_setting(const std::optional<Json>& settings);
bool headless_setting(const std::optional<Json>& settings);

}  // namespace tully::automation
