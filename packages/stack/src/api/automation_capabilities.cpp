// GET /api/automation/capabilities: the audit of what browser automation can do on this machine. A blocking route:
// the first request (and one after the cache expires) waits for the runner's readiness check, which launches the
// browser.
#include "api/routes.hpp"
#include "automation/capabilities.hpp"
#include "automation/runtime_probe.hpp"
#include "http/message.hpp"

namespace tully::api {
namespace {

using automation::Json;

// The settings as far as they can be read; the audit reports unreadable provider settings as an issue.
std::optional<Json> readable_settings(Services& services) {
  // Any exception from reading the settings becomes nullopt instead of failing the request, so the
  // audit still answers and reports the unreadable settings as an issue.
  try {
    return services.workspace.settings();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Parsed each time it is called, which here is once, when the route is registered.
Json capabilities_example() {
  return Json::parse(R"({"summary": {"total": 8, "configured": 2, "liveUpdatesAvailable": 7},
    "capabilities": [{"id": "scrape_studios", "name": "Studios", "category": "scrape", "target": "studios",
      "configured": true, "enabled": true, "issues": [], "manualRunAvailable": true, "scheduledRunAvailable": true,
      "runHistoryAvailable": true, "liveUpdatesAvailable": true},
     {"id": "scrape_jobs_grackle", "name": "GrackleHQ", "category": "scrape", "target": "jobs_grackle",
      "configured": false, "enabled": false,
      "issues": [{"code": "portal_disabled", "portalId": "grackle", "portalName": "GrackleHQ"}],
      "manualRunAvailable": true, "scheduledRunAvailable": true, "runHistoryAvailable": true,
      "liveUpdatesAvailable": true}],
    "runtime": {"ready": true, "checkedAt": "2026-03-02T10:00:00.000Z",
      "node": {"ok": true, "path": "/opt/tullyforge/node", "version": "22.12.0"},
      "playwrightCore": {"ok": true, "path": "/opt/tullyforge/automation/node_modules/playwright-core",
                         "version": "1.66.0"},
      "browser": {"ok": true, "path": "/usr/lib/chromium/chromium", "version": "131.0.6778.85"}}})");
}

}  // namespace

// Starts from the configured runner command. It then swaps in the browser named by the
// default-browser setting, with the configured browser passed as the fallback, and takes headless
// from the settings. It accepts nullopt settings. Declared outside the anonymous namespace, so
// other files can build the same command.
automation::RunnerCommand runner_command_for(const Services& services, const std::optional<Json>& settings) {
  auto command = automation::runner_command(services.config);
  command.browser = automation::browser_for(automation::default_browser_setting(settings), command.browser);
  command.headless = automation::headless_setting(settings);
  return command;
}

void register_automation_capabilities_routes(http::Router& router, Services& services) {
  router.add({
      .method = "GET",
      .pattern = "/api/automation/capabilities",
      .tag = "automation",
      .summary = "What browser automation can do here",
      .description =
          "The seven scrape targets in their fixed order, then job applying. `configured` needs the run kind, a "
          "ready runtime and, for a job board, a present and enabled portal with a fallback URL and a rule entry. "
          "`issues` name what the settings lack; problems of Node, playwright-core or the browser are never issues "
          "but are described under `runtime` (codes node_missing, node_too_old, playwright_missing, "
          "browser_missing, browser_launch_failed, each with a message naming the fix). The runtime is checked by "
          "launching the browser, at most 15 s, and the answer is kept 5 minutes (30 s after a failure).",
      .response_example = capabilities_example(),
      .blocking = true,
      .handler =
          [&services](const http::Request&) {
            // The settings are read once and used both to build the probed command and for the
            // audit. The runtime check therefore uses the browser and headless mode a run would
            // use with these settings.
            auto settings = readable_settings(services);
            auto runtime = services.runtime_probe->status(runner_command_for(services, settings));
            // The audit combines the settings, the runtime status and the run kinds the services
            // cover.
            return http::json_response(automation::capabilities(settings, runtime, services.run_kind_coverage()));
          },
  });
}

}  // namespace tully::api
