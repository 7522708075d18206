// Automation routes: the scrape trigger and schedule, the run history, one run with its events, cancel, and a run's
// screenshots. The capability audit has its own file (automation_capabilities.cpp).
#include <charconv>

#include "api/routes.hpp"
#include "domain/json_fields.hpp"
#include "domain/runs/run_engine.hpp"
#include "domain/runs/run_store.hpp"
#include "domain/runs/screenshots.hpp"

namespace tully::api {

using http::Json;

namespace {

// A sample run record, built once and shared as the documented answer of the trigger, the
// single-run route and, wrapped in an array, the run history.
const Json kRunExample = Json::parse(R"({
  "id": "0f8e2b4c-5d6a-4b7c-8d9e-1a2b3c4d5e6f", "type": "scrape", "status": "success", "jobId": null, "userId": null,
  "input": {"target": "jobs_hitmarker"},
  "output": {"success": true, "error": null, "screenshots": ["001.png"], "artifacts": [], "steps": [],
             "target": "jobs_hitmarker", "scraped": 24, "upserted": 24, "errors": [], "warnings": []},
  "screenshots": ["001.png"], "error": null, "progress": 100, "currentStep": 3, "totalSteps": 3,
  "startedAt": "2026-12-15T09:00:00.120Z", "completedAt": "2026-12-15T09:00:41.530Z",
  "createdAt": "2026-12-15T09:00:00.100Z", "updatedAt": "2026-12-15T09:00:41.530Z",
  "exitCode": 0, "timedOut": false, "aborted": false, "executionMs": 41410})");

// Reads an optional integer query parameter that must lie in [low, high], both ends included. An
// absent parameter gives nullopt so the caller applies its own default. A present one that is
// empty, has no digits, has trailing characters, overflows int64 or falls outside the bounds
// throws rejected_fields naming it. For example, limit=50x parses 50 but stops at 'x', so end
// falls short of the text's end and it is rejected. limit=0 with low 1 fails the bounds check.
std::optional<std::int64_t> whole_number_param(const http::Request& request, const char* name, std::int64_t low,
                                               std::int64_t high) {
  auto text = request.query.get(name);
  if (!text) return std::nullopt;
  std::int64_t value = 0;
  // from_chars takes an optional leading minus but no plus sign and no spaces, so "+5" and " 5"
  // are rejected. A value beyond int64 sets ec to result_out_of_range.
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (text->empty() || ec != std::errc() || end != text->data() + text->size() || value < low || value > high)
    throw domain::rejected_fields(
        {{name, "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high)}});
  return value;
}

// Reads an optional enumerated query parameter. Absent or empty returns "", which callers treat as
// no filter. Any other value must be one of allowed, or a 422 names the parameter and lists the
// choices. For example, type=foo gives "must be one of scrape, job_apply, email".
std::string choice_param(const http::Request& request, const char* name, std::initializer_list<std::string_view> allowed) {
  auto text = request.query.get(name);
  if (!text || text->empty()) return "";
  if (!domain::is_one_of(*text, allowed)) {
    std::string list;
    // A separator is added only once the list already holds a choice, so the message has no
    // leading comma.
    for (auto choice : allowed) list += (list.empty() ? "" : ", ") + std::string(choice);
    throw domain::rejected_fields({{name, "must be one of " + list}});
  }
  return *text;
}

// Turns a Refusal into the error response its kind maps to, keeping its code, message and details.
// The trigger needs this because its work runs off the router and must complete the responder
// itself.
http::Response refusal_response(const Refusal& refusal) {
  return http::error_response(http_status_of(refusal.kind), refusal.code, refusal.what(), refusal.details);
}

// GET /api/automation/screenshots/{runId}/{index or file}: a 0-based index into the run's screenshots, or one of
// their names; nothing else.
http::Response screenshot_response(Services& services, const http::Request& request) {
  // The names come from the stored run record, so only files the run itself lists can be served.
  const Json run = runs::load_run(services.db, request.param("runId"));
  const Json& names = run.at("screenshots");
  const std::string& segment = request.param("file");
  std::string name;
  // An all-digit segment is an index. Names such as 001.png contain a dot and take the name
  // branch. With names ["001.png", "002.png"], "1" selects "002.png". An index past the end, or
  // too large for size_t, leaves name empty.
  if (!segment.empty() && std::all_of(segment.begin(), segment.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::size_t index = 0;
    auto [end, ec] = std::from_chars(segment.data(), segment.data() + segment.size(), index);
    if (ec == std::errc() && index < names.size()) name = names[index].get<std::string>();
  } else {
    // Only an exact match with a listed name is accepted, so no other text from the path ever
    // reaches the file read.
    for (const auto& listed : names)
      if (listed == segment) name = segment;
  }
  // The directory is built from the id stored in the loaded record, not from the raw runId
  // segment.
  auto bytes = name.empty() ? std::nullopt
                            : runs::read_screenshot(services.config.data_dir / "runs" / run.at("id").get<std::string>() /
                                                        "screenshots",
                                                    name);
  // An unmatched segment and a listed file that cannot be read both end here with the same 404
  // message.
  if (!bytes) http::fail_not_found("Screenshot not found.");
  http::Response response;
  response.headers.set("Content-Type", "image/png");
  // nosniff and a policy of default-src 'none' keep the browser from reading the bytes as anything
  // but a PNG or running anything if the URL is opened directly. Cache-Control private keeps
  // shared caches from storing it.
  response.headers.set("X-Content-Type-Options", "nosniff");
  response.headers.set("Content-Security-Policy", "default-src 'none'");
  response.headers.set("Cache-Control", "private");
  response.body = std::move(*bytes);
  return response;
}

}  // namespace

// Every handler captures services by reference, so Services must outlive the router and any work
// it has queued.
void register_automation_routes(http::Router& router, Services& services) {
  router.add({
      .method = "POST",
      .pattern = "/api/automation/scrape",
      .tag = "automation",
      .summary = "Run a scraper and answer the finished run",
      .description =
          "Starts a scrape of one target (studios or a gaming portal) and answers its run record once the run has "
          "ended, also when it failed: the record says so. The run waits in the run queue like any other; the "
          "connection is kept open meanwhile, and a caller that hangs up leaves the run going. Refusals create no "
          "run: 422 naming target for a missing or unknown one, 422 capability_not_configured when the target cannot "
          "run (details hold the issues or the runtime's message), 409 when a run of that target is live "
          "(details.runId).",
      .request_example = {{"target", "jobs_hitmarker"}},
      .response_example = kRunExample,
      .async_handler =
          [&services](const http::Request& request, http::Responder responder) {
            // The body is read on the calling thread and moved into the work closure, which then
            // owns it.
            Json body = http::body_object(request);
            // Validation may probe the automation runtime: off the network thread.
            services.work([&services, body = std::move(body), responder]() mutable {
              try {
                // The callback runs when the run has ended, in success or failure, and completes
                // the held-open request with the final record. A Refusal thrown here means no run
                // was created.
                services.runs.start_run("scrape", body, [responder](const Json& record) mutable {
                  responder.complete(http::json_response(record));
                });
              } catch (const Refusal& refusal) {
                responder.complete(refusal_response(refusal));
              } catch (const std::exception&) {
                responder.complete(http::error_response(500, "internal_error", "The run could not be started."));
              }
            });
          },
  });
  router.add({
      .method = "POST",
      .pattern = "/api/automation/scrape/schedule",
      .tag = "automation",
      .summary = "Schedule a scrape",
      .description =
          "Stores a pending run that starts at runAt (ISO 8601 with a time zone, at least 5 seconds ahead and "
          "within a year). Its input is {target, schedule: {runAt}}; its first event is `scheduled`. A schedule "
          "missed while the app was closed starts once at the next start. Refusals as for the trigger, and 422 "
          "naming runAt.",
      .request_example = {{"target", "studios"}, {"runAt", "2026-12-16T07:30:00.000Z"}},
      .response_example = Json::parse(R"({"id": "5c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f", "type": "scrape",
        "status": "pending", "input": {"target": "studios", "schedule": {"runAt": "2026-12-16T07:30:00.000Z"}},
        "createdAt": "2026-12-15T09:00:00.000Z", "updatedAt": "2026-12-15T09:00:00.000Z", "timedOut": false,
        "aborted": false})"),
      .blocking = true,
      .handler = [&services](const http::Request& request) {
        // A blocking handler: schedule_run validates target and runAt and stores the pending run
        // before answering it.
        return http::json_response(services.runs.schedule_run("scrape", http::body_object(request)));
      },
  });
  router.add({
      .method = "GET",
      .pattern = "/api/automation/runs",
      .tag = "automation",
      .summary = "Run history",
      .description =
          "A bare list of run records, newest first: the newest 200 runs matching the filters (or `limit`, up to "
          "1000) plus every live run. 422 naming the parameter for an unknown type or status.",
      .params = {{.name = "type", .description = "scrape, job_apply or email", .example = "scrape"},
                 {.name = "status", .description = "pending, running, success, error or cancelled",
                  .example = "running"},
                 {.name = "limit", .description = "how many of the newest runs (1–1000, default 200)",
                  .example = "200"}},
      .response_example = Json::array({kRunExample}),
      .handler = [&services](const http::Request& request) {
        // An empty type or status left by choice_param means that field does not filter.
        runs::RunFilter filter;
        filter.type = choice_param(request, "type", {"scrape", "job_apply", "email"});
        filter.status = choice_param(request, "status", {"pending", "running", "success", "error", "cancelled"});
        // The upper bound kRunListMax keeps the value small enough for the cast to int. An absent
        // limit becomes kRunListDefault.
        filter.limit = static_cast<int>(
            whole_number_param(request, "limit", 1, runs::kRunListMax).value_or(runs::kRunListDefault));
        return http::json_response(runs::list_runs(services.db, filter));
      },
  });
  router.add({
      .method = "GET",
      .pattern = "/api/automation/runs/{id}",
      .tag = "automation",
      .summary = "One run",
      .description = "The run record; it always agrees with the events already sent. 404 \"Run not found.\".",
      .response_example = kRunExample,
      .handler = [&services](const http::Request& request) {
        return http::json_response(runs::load_run(services.db, request.param("id")));
      },
  });
  router.add({
      .method = "GET",
      .pattern = "/api/automation/runs/{id}/events",
      .tag = "automation",
      .summary = "A run's stored events",
      .description =
          "The run's stored event frames in sequence order, those after `after` when given, at most 5000 at a "
          "time (ask again with the last sequence). The live channel /api/ws/automation sends the same frames.",
      .params = {{.name = "after", .description = "only events with a higher sequence", .example = "4"}},
      .response_example = Json::parse(R"([{"protocolVersion": "1.0", "runId": "0f8e2b4c-5d6a-4b7c-8d9e-1a2b3c4d5e6f",
        "sequence": 5, "timestamp": "2026-12-15T09:00:12.000Z", "eventType": "progress", "action": "list_page",
        "status": "running", "message": "Read list page 2 of 5.", "step": 2, "totalSteps": 5}])"),
      .handler = [&services](const http::Request& request) {
        // The accepted range starts at -1, not 0, and stops at the int32 maximum. An absent
        // `after` passes nullopt, so stored_events applies no lower bound of its own.
        auto after = whole_number_param(request, "after", -1, std::numeric_limits<std::int32_t>::max());
        return http::json_response(runs::stored_events(services.db, request.param("id"), after));
      },
  });
  router.add({
      .method = "POST",
      .pattern = "/api/automation/runs/{id}/cancel",
      .tag = "automation",
      .summary = "Cancel a run",
      .description =
          "Stops a live run (its processes end; it reads cancelled, aborted, with a last `cancelled` progress event) "
          "or cancels a schedule before it fires; answers the run. 404 for an unknown run, 409 \"This run has "
          "already finished.\".",
      .response_example = Json::parse(R"({"id": "0f8e2b4c-5d6a-4b7c-8d9e-1a2b3c4d5e6f", "type": "scrape",
        "status": "cancelled", "aborted": true, "timedOut": false,
        "error": {"code": "AUTOMATION_CANCELLED", "message": "Run cancelled by the user."},
        "createdAt": "2026-12-15T09:00:00.000Z", "updatedAt": "2026-12-15T09:00:05.000Z"})"),
      .blocking = true,
      .handler = [&services](const http::Request& request) {
        // Blocking, because cancelling waits for cancel_run to settle the run before the updated
        // record is answered.
        return http::json_response(services.runs.cancel_run(request.param("id")));
      },
  });
  // All checks on the file segment live in screenshot_response.
  router.add({
      .method = "GET",
      .pattern = "/api/automation/screenshots/{runId}/{file}",
      .tag = "automation",
      .summary = "A run's screenshot",
      .description =
          "The PNG of one of the run's screenshots: `file` is a 0-based index into the run's screenshots or one of "
          "their names (001.png). Anything else is a 404. Served as image/png with nosniff and a content policy "
          "that allows nothing; fetch it with the key and show it as a blob: URL.",
      .handler = [&services](const http::Request& request) { return screenshot_response(services, request); },
  });
}

}  // namespace tully::api
