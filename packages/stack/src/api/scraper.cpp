// The direct scraper routes the scraper page calls right after a trigger has answered: they never start a second
// scrape of what was just scraped. 202 {target, status, runId}: `running` while a run of the target is live, `fresh`
// when one ended within the last 10 minutes (whatever its outcome), else `started` with a run in the background.
#include <chrono>
#include <optional>

#include "api/routes.hpp"
#include "http/message.hpp"
#include "domain/runs/run_store.hpp"
#include "sources/scrape/scrape_targets.hpp"
#include "util/refusal.hpp"
#include "util/time.hpp"

namespace tully::api {
namespace {

using nlohmann::json;

constexpr auto kFreshFor = std::chrono::minutes(10);

// The newest run of the target that ended within kFreshFor, if any.
std::optional<std::string> fresh_run(store::Database& db, const std::string& target) {
  const json runs = runs::list_runs(db, {.type = "scrape", .status = "", .limit = 200});
  const std::string since = iso_time(std::chrono::system_clock::now() - kFreshFor);
  for (const auto& run : runs) {
    const json& input = run.value("input", json());
    if (!input.is_object() || input.value("target", json()) != target) continue;
    const json& completed = run.value("completedAt", json());
    if (completed.is_string() && completed.get<std::string>() >= since) return run.value("id", std::string());
  }
  return std::nullopt;
}

json scrape_once(Services& services, const std::string& target) {
  if (auto live = services.runs.holder_of("scrape", target))
    return {{"target", target}, {"status", "running"}, {"runId", *live}};
  if (auto fresh = fresh_run(services.db, target)) return {{"target", target}, {"status", "fresh"}, {"runId", *fresh}};
  try {
    json record = services.runs.start_run("scrape", json{{"target", target}});
    return {{"target", target}, {"status", "started"}, {"runId", record.value("id", std::string())}};
  } catch (const Refusal& refusal) {
    // Another request started one a moment ago: that run is the answer.
    if (refusal.kind == RefusalKind::conflict && refusal.details.is_object() && refusal.details.contains("runId"))
      return {{"target", target}, {"status", "running"}, {"runId", refusal.details["runId"]}};
    throw;
  }
}

const json kAnswerExample = {{"target", "jobs_hitmarker"}, {"status", "fresh"},
                             {"runId", "0f8e2b4c-5d6a-4b7c-8d9e-1a2b3c4d5e6f"}};

}  // namespace

void register_scraper_routes(http::Router& router, Services& services) {
  router.add({
      .method = "POST",
      .pattern = "/api/scraper/studios",
      .tag = "automation",
      .summary = "Scrape the studio careers pages unless that was just done",
      .description = "No body. 202 {target, status, runId}: running (a studio scrape is live), fresh (one ended "
                     "within the last 10 minutes, whatever its outcome) or started (a run began in the background). "
                     "422 capability_not_configured when the studio target cannot run.",
      .response_example = {{"target", "studios"}, {"status", "running"}, {"runId", "0f8e2b4c-5d6a-4b7c-8d9e-1a2b3c4d5e6f"}},
      .blocking = true,  // starting a run may check the automation runtime
      .handler = [&services](const http::Request&) {
        return http::json_response(scrape_once(services, "studios"), 202);
      },
  });
  router.add({
      .method = "POST",
      .pattern = "/api/scraper/jobs/{segment}",
      .tag = "automation",
      .summary = "Scrape one job board unless that was just done",
      .description = "segment: hitmarker, grackle, workwithindies, remotegamejobs, gamesjobsdirect or pocketgamer "
                     "(any other is a 404). No body. 202 {target, status, runId} as for the studio route; 422 "
                     "capability_not_configured when the board cannot be scraped.",
      .response_example = kAnswerExample,
      .blocking = true,
      .handler = [&services](const http::Request& request) {
        const std::string target = sources::target_of_portal(request.param("segment"));
        if (target.empty()) http::fail_not_found("Unknown job board.");
        return http::json_response(scrape_once(services, target), 202);
      },
  });
}

}  // namespace tully::api
