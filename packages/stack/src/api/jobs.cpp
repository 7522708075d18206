// Job routes: the catalogue, saved jobs and applications.
#include <charconv>

#include "api/routes.hpp"
#include "domain/ai/routing.hpp"
#include "domain/jobs/catalogue.hpp"
#include "domain/jobs/enrichment.hpp"
#include "domain/jobs/match.hpp"
#include "domain/jobs/reclassify.hpp"
#include "domain/jobs/resume_match.hpp"
#include "domain/jobs/refresh.hpp"
#include "domain/jobs/tracking.hpp"
#include "util/text.hpp"

namespace tully::api {
namespace {

using http::Json;

// Reads the optional limit query value. When it is absent, the domain default is used; when
// present, the whole text must parse as an integer from 1 to kMaxJobListLimit.
std::int64_t limit_param(const http::Request& request) {
  auto text = request.query.get("limit");
  if (!text) return domain::kDefaultJobListLimit;
  std::int64_t value = 0;
  // from_chars stops at the first character that is not a digit, so comparing end with the end of
  // the text rejects trailing characters. For example, "60" gives 60, "60x" stops before the x and
  // fails, and "0" fails the range.
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (text->empty() || ec != std::errc() || end != text->data() + text->size() || value < 1 ||
      value > domain::kMaxJobListLimit)
    http::fail_invalid("limit must be a whole number from 1 to 2000.", {{"field", "limit"}});
  return value;
}

// Rejects a missing, non-text or blank jobId. A valid id is returned exactly as sent, without
// trimming.
std::string job_id_member(const Json& body) {
  const auto it = body.find("jobId");
  if (it == body.end() || !it->is_string() || is_blank(it->get<std::string>()))
    http::fail_invalid("jobId must be a job id (a non-blank text).", {{"field", "jobId"}});
  return it->get<std::string>();
}

// Notes are kept exactly as typed (empty allowed, never trimmed).
std::optional<std::string> notes_member(const Json& body) {
  const auto it = body.find("notes");
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) http::fail_invalid("notes must be a text.", {{"field", "notes"}});
  const std::string notes = it->get<std::string>();
  // The limit counts UTF-8 characters, not bytes, so text of multi-byte characters is measured by
  // the number of characters.
  if (utf8_length(notes) > domain::kNotesLimit)
    http::fail_invalid("notes must be at most 20000 characters.", {{"field", "notes"}});
  return notes;
}

// The status must exactly match one of kApplicationStatuses; the 422 details carry the allowed
// list.
std::string status_member(const Json& body) {
  const auto it = body.find("status");
  if (it == body.end() || !it->is_string() || !domain::is_one_of(it->get<std::string>(), domain::kApplicationStatuses))
    http::fail_invalid("status must be one of applied, interviewing, offered, rejected, withdrawn.",
                       {{"field", "status"},
                        {"allowed", Json::array({"applied", "interviewing", "offered", "rejected", "withdrawn"})}});
  return it->get<std::string>();
}

// The id of this example is reused by saved_example and application_example, so all job examples
// refer to the same job.
const Json kJobExample = Json::parse(R"({
  "id": "5b0e8c1e-6f9e-4d55-9c3e-2f7d1b1a9e10", "title": "Senior Gameplay Programmer", "company": "Riot Games",
  "location": "Los Angeles, CA", "remote": false, "hybrid": true, "type": "full-time",
  "postedDate": "2026-03-01T10:00:00.000Z", "source": "greenhouse", "contentHash": "9f2c…",
  "studioType": "AAA", "gameGenres": ["MOBA"], "platforms": ["PC"], "requirements": ["5+ years of C++"],
  "technologies": ["Unreal Engine", "C++"], "tags": ["Engineering", "Gameplay Programmer"],
  "gamingRelevance": 90, "experienceLevel": "senior", "description": "Build the combat systems…",
  "url": "https://jobs.example.test/5b0e", "matchScore": 82,
  "matchBreakdown": {"skills": 90, "experience": 100, "location": 60},
  "matchedSkills": ["C++", "Unreal Engine"], "missingSkills": ["Perforce"]
})");

// The saved-job example embeds the full job example under "job", matching the shape saved_jobs
// returns.
Json saved_example() {
  return {{"id", "0c3e9d2a-4a4f-4b8e-9d61-52b7f0a8e2f1"}, {"jobId", kJobExample["id"]},
          {"savedAt", "2026-03-02T09:14:03.120Z"}, {"job", kJobExample}};
}

// The history array shows the two status changes, in order, that led to the current status.
Json application_example() {
  return {{"id", "7d1f3c55-2b8e-4c1a-8f0e-0b6a9d2c4e71"},
          {"jobId", kJobExample["id"]},
          {"status", "interviewing"},
          {"notes", "Referred by Sam."},
          {"appliedAt", "2026-03-02T09:20:11.004Z"},
          {"updatedAt", "2026-03-05T15:02:40.310Z"},
          {"history", Json::array({{{"status", "applied"}, {"at", "2026-03-02T09:20:11.004Z"}},
                                   {{"status", "interviewing"}, {"at", "2026-03-05T15:02:40.310Z"}}})},
          {"job", kJobExample}};
}

}  // namespace

// Creates the three background workers, wires them together, and registers the routes. The
// refresher passes the ids of changed jobs to the enricher, and other routes can queue enrichment
// through services.
void register_jobs_routes(http::Router& router, Services& services) {
  store::Database& db = services.db;
  // Stored jobs follow a new taxonomy in the background; the worker lives as long as the route table holds it.
  auto reclassifier = std::make_shared<domain::ReclassifyWorker>(db);
  // New and changed jobs get their AI read in the background (and what a killed run left queued, at start).
  auto enricher = std::make_shared<domain::JobEnricher>(db, services.ai, [&services] {
    return !domain::configured_providers(Json::parse(*services.workspace.public_settings_text())).empty();
  });
  // Settings and profile are passed as callbacks, so each refresh reads the current values rather
  // than those at registration. The ids of changed jobs go straight into the enricher's queue.
  auto refresher = std::make_shared<domain::JobRefresher>(
      db, [&services] { return services.workspace.settings(); }, [&services] { return services.workspace.profile(); },
      services.config.job_refresh_deadline, [enricher](const std::vector<std::string>& changed) {
        enricher->enqueue(changed);
      });
  // Gives other routes a way to queue enrichment. The lambda holds its own shared pointer, so the
  // enricher lives as long as services keeps this function.
  services.enqueue_job_enrichment = [enricher](const std::vector<std::string>& changed) { enricher->enqueue(changed); };
  router.add({
      .method = "POST",
      .pattern = "/api/jobs/refresh",
      .tag = "jobs",
      .summary = "Refresh the catalogue from the job boards",
      .description = "Reads the enabled Greenhouse boards, Lever companies and company boards (types greenhouse "
                     "and lever; other types are skipped for now) of automationSettings.jobProviders: at most 4 "
                     "requests at once, each within providerTimeoutMs, the whole refresh within 30 s (or twice "
                     "providerTimeoutMs when longer, at most 120 s). Each source is stored as soon as it is read; "
                     "only a source that answered completely closes the postings it no longer lists (saved and "
                     "applied ones are kept with closedAt). One refresh at a time: a second request waits and gets "
                     "the same answer. 502 with the sources in details when every enabled source failed.",
      .response_example = Json::parse(R"({
        "startedAt": "2026-03-02T09:00:00.000Z", "finishedAt": "2026-03-02T09:00:01.420Z", "durationMs": 1420,
        "added": 12, "updated": 3, "unchanged": 40, "closed": 2, "total": 55,
        "sources": [
          {"source": "greenhouse", "key": "riotgames", "company": "Riot Games", "status": "ok", "fetched": 42,
           "added": 10, "updated": 3, "unchanged": 29, "closed": 2, "skipped": 0},
          {"source": "lever", "key": "tinyfox", "company": "Tiny Fox", "status": "failed", "fetched": 0, "added": 0,
           "updated": 0, "unchanged": 0, "closed": 0, "skipped": 0, "reason": "Board tinyfox was not found (HTTP 404)."}
        ]})"),
      .blocking = true,
      .handler = [refresher, reclassifier, enricher](const http::Request&) {
        // The handler uses only refresher. reclassifier and enricher are captured so they live as
        // long as this route.
        return http::json_response(refresher->refresh());
      },
  });
  router.add({
      .method = "GET",
      .pattern = "/api/jobs",
      .tag = "jobs",
      .summary = "The job catalogue",
      .description = "Open jobs, newest postedDate first, then id; at most `limit` (a whole number from 1 to 2000, "
                     "default 500). Other query keys are ignored. Each job carries the match fields of the latest "
                     "résumé match. The whole catalogue, older postings included, is reachable through /api/search.",
      .params = {{.name = "limit", .description = "how many jobs (1–2000, default 500)", .example = "60"}},
      .response_example = {{"jobs", Json::array({kJobExample})}},
      .handler = [&db](const http::Request& request) {
        // limit_param runs first, so an invalid limit is rejected before any jobs are read.
        return http::json_response({{"jobs", domain::list_open_jobs(db, limit_param(request))}});
      },
  });
  router.add({
      .method = "GET",
      .pattern = "/api/jobs/saved",
      .tag = "jobs",
      .summary = "Saved jobs",
      .description = "Every saved job, newest first, as {id, jobId, savedAt, job}; postings that left their board "
                     "are included with job.closedAt.",
      .response_example = Json::array({saved_example()}),
      .handler = [&db](const http::Request&) { return http::json_response(domain::saved_jobs(db)); },
  });
  router.add({
      .method = "GET",
      .pattern = "/api/jobs/applications",
      .tag = "jobs",
      .summary = "Applications",
      .description = "Every application, newest first, with its status history and its job.",
      .response_example = Json::array({application_example()}),
      .handler = [&db](const http::Request&) { return http::json_response(domain::applications(db)); },
  });
  router.add({
      .method = "POST",
      .pattern = "/api/ai/match-jobs",
      .tag = "ai",
      .summary = "Match the job catalogue against a résumé",
      .description = "Scores the open jobs locally (skills 40 %, text relevance 30 %, experience 15 %, location 15 %) "
                     "and stores the best 500 before asking the AI; when a provider is usable for jobMatch, the "
                     "best 10 are refined with a score and an explanation in the settings' language. An AI failure "
                     "never fails the match: method stays local and notice says why. Answers the best 20. 422 for a "
                     "missing resumeId or a résumé without text, 404 for an unknown résumé.",
      .request_example = {{"resumeId", "3f6c2a8e-1b7d-4e0a-9c55-7d2e1f0a4b61"}},
      .response_example = Json::parse(R"({
        "resumeId": "3f6c2a8e-1b7d-4e0a-9c55-7d2e1f0a4b61", "matchedAt": "2026-03-02T10:00:00.000Z", "method": "ai",
        "provider": "openai", "model": "gpt-4o-mini",
        "matches": [{"jobId": "5b0e8c1e-6f9e-4d55-9c3e-2f7d1b1a9e10", "score": 88,
                     "breakdown": {"skills": 90, "experience": 100, "location": 60},
                     "matchedSkills": ["C++", "Unreal Engine"], "missingSkills": ["Perforce"],
                     "explanation": "Your Unreal gameplay work matches the combat focus of this role."}]})"),
      .blocking = true,
      .handler = [&db, &services](const http::Request& request) {
        // Only resumeId is checked here. A résumé that is unknown or has no text is reported by
        // match_resume.
        const Json& body = http::body_object(request);
        const auto id = body.find("resumeId");
        if (id == body.end() || !id->is_string() || is_blank(id->get<std::string>()))
          http::fail_invalid("resumeId must be a résumé id (a non-blank text).", {{"field", "resumeId"}});
        // The settings are read once; the language defaults to "en-US" when they have none.
        const Json settings = services.workspace.settings();
        return http::json_response(domain::match_resume(db, services.ai, id->get<std::string>(),
                                                        services.workspace.profile(),
                                                        settings.value("language", "en-US")));
      },
  });
  router.add({
      .method = "GET",
      .pattern = "/api/jobs/recommendations",
      .tag = "jobs",
      .summary = "Recommended jobs",
      .description = "At most 20 open jobs not yet applied to, best first: the latest résumé match's, with their "
                     "match fields; before any résumé match, a ranking by the same local scorer over the profile "
                     "(skills, engines, specialisations, desired roles, level, location), stored and recomputed "
                     "only when the profile or the catalogue changed, without match fields. Empty for a profile "
                     "without skills and roles.",
      .response_example = {{"recommendations", Json::array({kJobExample})}},
      .handler = [&db, &services](const http::Request&) {
        // The profile is read fresh for each request, so the ranking follows the current profile.
        return http::json_response({{"recommendations", domain::recommended_jobs(db, services.workspace.profile())}});
      },
  });
  router.add({
      .method = "GET",
      .pattern = "/api/jobs/{id}",
      .tag = "jobs",
      .summary = "One job",
      .description = "The job's record, also when it has left its board (then with closedAt). An id that names no "
                     "job answers 200 with {id, found: false} (the client shows \"Job not found\"): the one "
                     "exception to the unknown-id 404, since a removed posting cannot come back by retrying.",
      .response_example = kJobExample,
      .handler = [&db](const http::Request& request) {
        // read_job returns an optional. An empty one answers 200 with found false instead of an
        // error.
        const std::string& id = request.param("id");
        auto job = domain::read_job(db, id);
        return http::json_response(job ? *job : Json{{"id", id}, {"found", false}});
      },
  });
  router.add({
      .method = "POST",
      .pattern = "/api/jobs/save",
      .tag = "jobs",
      .summary = "Save a job",
      .description = "Idempotent: saving a saved job answers the same record. The first save of a job earns the "
                     "job_saved reward (10 XP, logged, counted in the day's challenges) in the same transaction; "
                     "unsaving and saving again earns nothing more. 404 for an unknown job.",
      .request_example = {{"jobId", kJobExample["id"]}},
      .response_example = saved_example(),
      .handler = [&db](const http::Request& request) {
        // The body must be an object with a valid jobId before save_job runs; the reward and
        // idempotence are handled inside save_job.
        return http::json_response(domain::save_job(db, job_id_member(http::body_object(request))));
      },
  });
  router.add({
      .method = "DELETE",
      .pattern = "/api/jobs/save/{jobId}",
      .tag = "jobs",
      .summary = "Unsave a job",
      .description = "Removes the job from the saved set; also answers success when it was not saved. No XP is "
                     "taken back.",
      .response_example = {{"success", true}, {"id", kJobExample["id"]}},
      .handler = [&db](const http::Request& request) {
        // Nothing checks whether the job was saved or exists; the answer echoes the path id either
        // way.
        domain::unsave_job(db, request.param("jobId"));
        return http::json_response({{"success", true}, {"id", request.param("jobId")}});
      },
  });
  router.add({
      .method = "POST",
      .pattern = "/api/jobs/apply",
      .tag = "jobs",
      .summary = "Record an application",
      .description = "Records an application with status applied and the notes exactly as sent (at most 20,000 "
                     "characters, empty allowed). A second application to the same job answers the existing one "
                     "with duplicate: true; notes that differ are appended after a blank line, and a withdrawn "
                     "application returns to applied. The first application of a job earns job_applied (40 XP). "
                     "404 for an unknown job.",
      .request_example = {{"jobId", kJobExample["id"]}, {"notes", "Referred by Sam."}},
      .response_example = application_example(),
      .handler = [&db](const http::Request& request) {
        // jobId is checked before notes, so when both are invalid the jobId error is the one
        // reported.
        const Json& body = http::body_object(request);
        const std::string job_id = job_id_member(body);
        // An absent or null notes member becomes an empty string, so apply_to_job cannot tell an
        // absent note from an empty one.
        return http::json_response(domain::apply_to_job(db, job_id, notes_member(body).value_or("")));
      },
  });
  router.add({
      .method = "PUT",
      .pattern = "/api/jobs/apply/{id}",
      .tag = "jobs",
      .summary = "Change an application's status",
      .description = "status: applied, interviewing, offered, rejected or withdrawn (any may follow any; the same "
                     "status changes nothing; each change is added to history). notes, when sent, replaces the "
                     "notes. 404 for an unknown application id.",
      .request_example = {{"status", "interviewing"}},
      .response_example = application_example(),
      .handler = [&db](const http::Request& request) {
        const Json& body = http::body_object(request);
        // The status is checked first. notes_member returns nullopt for an absent or null member,
        // and that is passed through to update_application.
        const std::string status = status_member(body);
        return http::json_response(domain::update_application(db, request.param("id"), status, notes_member(body)));
      },
  });
}

}  // namespace tully::api
