/*
 * Runs one scrape: ScrapeExecutor::run builds a ScrapeRun, takes its runner job, starts the
 * automation runner and hands every streamed message to ScrapeRun::on_message. ScrapeRun keeps one
 * ListState per list key (a portal id, or a studio id for careers pages), commits postings in
 * batches of kIngestBatchSize, and closes a list's vanished jobs only when the runner reports that
 * list complete. Portal listings also upsert the companies they name; studio visits write back
 * technologies, roles and remoteness. After the runner exits, pending postings are flushed and
 * enrichment queued; briefs run only after a normal result, and output() shapes the counts.
 */
#include "sources/scrape/scrape_executor.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "domain/jobs/catalogue.hpp"
#include "domain/jobs/classify.hpp"
#include "domain/jobs/ingest.hpp"
#include "domain/studios/store.hpp"
#include "sources/scrape/careers_studios.hpp"
#include "sources/scrape/listing_posting.hpp"
#include "sources/scrape/scrape_targets.hpp"
#include "util/log.hpp"
#include "util/refusal.hpp"
#include "util/text.hpp"

namespace tully::sources {

using nlohmann::json;

namespace {

// Applied through push_bounded; entries past the cap are dropped without notice.
constexpr std::size_t kMaxEntries = 100;  // errors, warnings and steps kept in the output
// Postings kept per list for its closing batch (a portal reads at most 200, a careers page at most 200); a longer
// list is never closed by this run.
constexpr std::size_t kListMemory = 400;
constexpr auto kBriefTime = std::chrono::seconds(20);  // left on the clock before a studio brief is asked for

// Returns a static null for a non-object or a missing key, so lookups can be chained without
// checks; the reference stays valid because it points into `object` or at the static.
const json& member_or_null(const json& object, const char* key) {
  static const json null;
  if (!object.is_object()) return null;
  auto it = object.find(key);
  return it == object.end() ? null : *it;
}

// A present but non-string value gives the fallback; no conversion is tried.
std::string text_member_or(const json& object, const char* key, std::string fallback = "") {
  const json& value = member_or_null(object, key);
  return value.is_string() ? value.get<std::string>() : fallback;
}

const json& job_providers(const json& settings) {
  return member_or_null(member_or_null(settings, "automationSettings"), "jobProviders");
}

void push_bounded(json& list, json entry) {
  if (list.size() < kMaxEntries) list.push_back(std::move(entry));
}

// One list being read (a portal, or one studio's careers page): what arrived and what was already ingested.
struct ListState {
  // `source` and `company` go into every batch of the list; company stays "" for a portal list.
  std::string source, company;
  std::vector<domain::RawPosting> pending;  // not yet ingested
  // Filled only up to kListMemory entries.
  std::vector<domain::RawPosting> all;      // everything read, for the closing batch of a whole list
  bool remote = false;
  std::vector<std::string> technologies, roles;
  // Set by on_list_done; later listings for the key are counted as skipped and a second list_done
  // is ignored.
  bool done = false;
};

// Everything a run accumulates while the runner streams; fed on the runner's reader thread only.
class ScrapeRun {
 public:
  // The classifier is built once per run from the catalogue's taxonomy settings.
  ScrapeRun(const ScrapeDeps& deps, const runs::RunJob& job, runs::RunReporter& reporter, std::string target)
      : deps_(deps), job_(job), reporter_(reporter), target_(std::move(target)),
        classifier_(domain::classifier_for(domain::catalogue_settings(deps.db).taxonomy)) {}

  // Also registers a ListState for every key the run asks for, so it must be called before any
  // runner message is handled; a listing for an unregistered key only counts as skipped.
  json runner_job(const std::vector<CareersStudio>& studios) {
    const json& automation = member_or_null(job_.settings, "automationSettings");
    // Screenshots stay on unless autoSaveScreenshots is exactly false; a missing setting means on.
    json input = {{"screenshots", member_or_null(automation, "autoSaveScreenshots") != json(false)}};
    if (target_ == "studios") {
      json list = json::array();
      for (const auto& s : studios) {
        list.push_back({{"id", s.id}, {"name", s.name}, {"website", s.website}, {"careersUrl", s.careers_url}});
        // A careers list is keyed by studio id, with source "studio-careers" and the studio's name
        // as company.
        lists_[s.id] = ListState{"studio-careers", s.name};
      }
      input["studios"] = std::move(list);
      input["atsHosts"] = applicant_tracking_hosts(job_.settings);
    } else {
      const std::string portal_id = portal_id_of(target_);
      const json portal = portal_settings(job_.settings, portal_id);
      input["portal"] = {{"id", portal_id},
                         {"name", text_member_or(portal, "name", portal_id)},
                         {"source", text_member_or(portal, "source", portal_id)},
                         {"fallbackUrl", text_member_or(portal, "fallbackUrl")}};
      const json& limit = member_or_null(job_providers(job_.settings), "gamingBoardResultLimit");
      // A non-integer setting gives 50; an integer is clamped, e.g. 500 → 200 and 0 → 1.
      input["resultLimit"] = limit.is_number_integer() ? std::clamp(limit.get<int>(), 1, 200) : 50;
      lists_[portal_id] = ListState{text_member_or(portal, "source", portal_id), ""};
    }
    // Overrides are passed only when they form an object.
    if (deps_.overrides.is_object()) input["overrides"] = deps_.overrides;
    // The deadline travels as milliseconds since the epoch of its clock.
    const auto deadline_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(job_.deadline.time_since_epoch()).count();
    return {{"kind", target_ == "studios" ? "scrape-studios" : "scrape-portal"},
            {"runId", job_.run_id},
            {"runDir", job_.run_dir.string()},
            {"deadline", deadline_ms},
            {"input", std::move(input)}};
  }

  void on_message(const automation::RunnerMessage& message) {
    const json& body = message.body;
    const std::string& type = message.type;
    // Message types not listed below are ignored.
    if (type == "browser_ready") {
      reporter_.progress("browser_ready", "The browser is ready");
    } else if (type == "progress") {
      std::optional<int> step, total;
      // step and totalSteps are passed on only when they are integers.
      if (body.contains("step") && body["step"].is_number_integer()) step = body["step"].get<int>();
      if (body.contains("totalSteps") && body["totalSteps"].is_number_integer()) total = body["totalSteps"].get<int>();
      reporter_.progress(text_member_or(body, "action"), text_member_or(body, "message"), step, total);
    } else if (type == "step") {
      const std::string action = text_member_or(body, "action"), text = text_member_or(body, "message");
      json step = {{"action", action}, {"status", text_member_or(body, "status")}};
      if (!text.empty()) step["message"] = text;
      push_bounded(steps_, std::move(step));
      reporter_.progress(action, text.empty() ? action : text);
    } else if (type == "listing") {
      on_listing(text_member_or(body, "key"), member_or_null(body, "posting"));
    } else if (type == "list_done") {
      // A list counts as complete only when "complete" is exactly true.
      on_list_done(text_member_or(body, "key"), member_or_null(body, "complete") == json(true),
                   member_or_null(body, "pages"));
    } else if (type == "studio_visited") {
      on_studio_visited(text_member_or(body, "studioId"));
    } else if (type == "screenshot") {
      if (!reporter_.screenshot(text_member_or(body, "file")))
        push_bounded(warnings_, "A screenshot of the run could not be kept.");
    } else if (type == "warning") {
      push_bounded(warnings_, text_member_or(body, "message"));
    } else if (type == "error") {
      push_bounded(errors_, text_member_or(body, "message"));
    }
  }

  // What is still pending is ingested, never as a whole list (the run did not say it was).
  void flush_all() {
    // Passing false means no batch here ever closes jobs.
    for (auto& [key, list] : lists_) ingest(key, list, false);
  }

  void enqueue_enrichment() {
    // changed_jobs_ holds at most 1000 ids, so that is the most a run queues.
    if (changed_jobs_.empty() || !deps_.enqueue_job_enrichment) return;
    enrichment_queued_ = static_cast<int>(changed_jobs_.size());
    deps_.enqueue_job_enrichment(changed_jobs_);
  }

  void brief_studios(std::stop_token cancel) {
    if (studios_to_brief_.empty() || !deps_.brief_studio) return;
    // Without an ai_usable check, the AI is assumed usable.
    if (deps_.ai_usable && !deps_.ai_usable(job_.settings)) {
      push_bounded(warnings_, "Studio briefs were skipped: configure an AI provider in Settings.");
      return;
    }
    std::size_t asked = 0;
    for (const auto& id : studios_to_brief_) {
      // `asked` grows before each call, so failed and not-found briefs use up the
      // kStudioBriefsPerRun attempts too.
      if (asked == kStudioBriefsPerRun || cancel.stop_requested()) break;
      // Stops once less than kBriefTime remains before the run's deadline.
      if (std::chrono::system_clock::now() + kBriefTime > job_.deadline) {
        push_bounded(warnings_, "Studio briefs stopped: the run's time was nearly up.");
        break;
      }
      ++asked;
      try {
        deps_.brief_studio(id);
        ++studios_enriched_;
      } catch (const Refusal& refusal) {
        if (refusal.kind == RefusalKind::not_found) continue;  // deleted meanwhile
        push_bounded(warnings_, std::string("A studio brief failed: ") + refusal.what());
        // A missing AI configuration stops the loop; the remaining studios are not tried.
        if (refusal.code == refusal_codes::ai_not_configured) break;
      } catch (const std::exception& error) {
        push_bounded(warnings_, std::string("A studio brief failed: ") + error.what());
      }
    }
  }

  json output(const std::optional<json>& result) const {
    // The script counts as successful only when its result carries success exactly true.
    const bool script_ok = result && member_or_null(*result, "success") == json(true);
    json errors = errors_;
    std::string script_error = result ? text_member_or(*result, "error") : "";
    // The script's own error is added unless already listed; at the kMaxEntries cap push_bounded
    // drops it.
    if (!script_ok && !script_error.empty() && std::find(errors.begin(), errors.end(), script_error) == errors.end())
      push_bounded(errors, script_error);
    const bool found_nothing = scraped_ == 0;
    // Fails only when nothing was scraped and there is an error or an unsuccessful script. E.g. 3
    // listings scraped alongside errors still counts as success; 0 scraped with success true and
    // no errors is also a success.
    const bool success = !(found_nothing && (!errors.empty() || !script_ok));
    json out = {{"success", success},
                {"error", success || errors.empty() ? json(nullptr) : errors[0]},
                {"steps", steps_},
                {"target", target_},
                {"scraped", scraped_},
                {"upserted", added_ + updated_},
                {"unchanged", unchanged_},
                {"closed", closed_},
                {"skipped", skipped_},
                {"pages", pages_},
                {"enrichmentQueued", enrichment_queued_},
                {"studiosAdded", studios_added_},
                {"studiosUpdated", studios_updated_},
                {"studiosEnriched", studios_enriched_},
                {"errors", errors},
                {"warnings", warnings_}};
    // A failure without any error text, such as no result at all and no messages, gets this
    // generic message.
    if (!success && out["error"].is_null()) out["error"] = "The scrape found nothing.";
    return out;
  }

  void add_step(std::string action, std::string status, std::string message) {
    push_bounded(steps_, {{"action", std::move(action)}, {"status", std::move(status)}, {"message", std::move(message)}});
  }

 private:
  void on_listing(const std::string& key, const json& posting) {
    auto it = lists_.find(key);
    // Listings for an unknown or already finished list are counted as skipped, not scraped.
    if (it == lists_.end() || it->second.done) {
      ++skipped_;  // a key this run did not ask for
      return;
    }
    ListState& list = it->second;
    // Every listing of an open list counts as scraped, even one raw_posting_from rejects, so
    // scraped is at least the number ingested.
    ++scraped_;
    auto raw = raw_posting_from(posting);
    if (!raw) {
      ++skipped_;
      return;
    }
    if (target_ == "studios") {
      // A careers listing's company is forced to its studio's name, whatever the page said.
      raw->company = list.company;  // a careers page's postings are its studio's
      note_careers_posting(list, *raw);
    } else {
      discover_studio(posting);
    }
    list.pending.push_back(*raw);
    // Once `all` is full, postings are still ingested but this list can no longer be closed,
    // because on_list_done checks the same size.
    if (list.all.size() < kListMemory) list.all.push_back(std::move(*raw));
    // Commits every kIngestBatchSize (20) postings, so a later crash loses at most the pending
    // remainder.
    if (list.pending.size() >= kIngestBatchSize) ingest(key, list, false);
  }

  void on_list_done(const std::string& key, bool complete, const json& pages) {
    auto it = lists_.find(key);
    if (it == lists_.end() || it->second.done) return;
    ListState& list = it->second;
    // Non-positive or non-integer page counts are ignored; each list adds at most 1000.
    if (pages.is_number_integer() && pages.get<int>() > 0) pages_ += std::min(pages.get<int>(), 1000);
    ingest(key, list, false);
    // Only a list read to its end may close what its source no longer lists; the closing batch carries every
    // posting of the list, so jobs ingested in earlier batches of this run count as listed.
    if (complete && list.all.size() < kListMemory) ingest_closing(key, list);
    // The list is finished even when not complete, so nothing later is read into it.
    list.done = true;
  }

  void ingest(const std::string& key, ListState& list, bool complete) {
    if (list.pending.empty() && !complete) return;
    // The pending postings are moved into the batch; clear() then leaves the moved-from vector
    // reliably empty.
    domain::PostingBatch batch{list.source, key, list.company, complete, std::move(list.pending)};
    list.pending.clear();
    domain::IngestResult result;
    try {
      result = domain::ingest_postings(deps_.db, batch);
    } catch (const std::exception& error) {
      // A store failure becomes a RunnerAbort carrying OUTPUT_PERSISTENCE_ERROR, which run()
      // checks to skip the final flush.
      throw automation::RunnerAbort{"OUTPUT_PERSISTENCE_ERROR",
                                    std::string("The scraped jobs could not be stored: ") + error.what() + "."};
    }
    added_ += result.added;
    updated_ += result.updated;
    unchanged_ += result.unchanged;
    closed_ += result.closed;
    skipped_ += result.skipped;
    // Changed job ids are kept up to 1000; the rest are dropped.
    for (auto& id : result.changed)
      if (changed_jobs_.size() < 1000) changed_jobs_.push_back(std::move(id));
  }

  void ingest_closing(const std::string& key, ListState& list) {
    // Copies every remembered posting with complete set; the added and updated counts of this
    // second pass are discarded.
    domain::PostingBatch batch{list.source, key, list.company, true, list.all};
    try {
      // Everything in it was ingested a moment ago: only the closing counts.
      closed_ += domain::ingest_postings(deps_.db, batch).closed;
    } catch (const std::exception& error) {
      throw automation::RunnerAbort{"OUTPUT_PERSISTENCE_ERROR",
                                    std::string("The scraped jobs could not be stored: ") + error.what() + "."};
    }
  }

  void discover_studio(const json& posting) {
    auto found = discovered_studio_from(posting);
    // Each name key is tried once per run and at most 500 keys are tracked; the key is inserted
    // before the upsert, so a failed or declined upsert is not retried for later listings.
    if (!found || seen_companies_.size() >= 500 || !seen_companies_.insert(domain::studio_name_key(found->name)).second)
      return;
    try {
      auto upsert = domain::upsert_discovered_studio(deps_.db, *found, *classifier_);
      if (!upsert) return;
      if (upsert->added) ++studios_added_;
      if (upsert->updated) ++studios_updated_;
      // Only studios this run added or changed are briefed, up to kStudioBriefsPerRun.
      if ((upsert->added || upsert->updated) && studios_to_brief_.size() < kStudioBriefsPerRun)
        studios_to_brief_.push_back(upsert->id);
    } catch (const std::exception& error) {
      throw automation::RunnerAbort{"OUTPUT_PERSISTENCE_ERROR",
                                    std::string("A discovered studio could not be stored: ") + error.what() + "."};
    }
  }

  void note_careers_posting(ListState& list, const domain::RawPosting& raw) {
    domain::PostingText text{raw.title, raw.company, raw.location, raw.description_html, raw.workplace_type,
                             raw.commitment, raw.departments, {}};
    const domain::Classification found = classifier_->classify(text);
    // Remoteness is sticky across a page: one remote posting marks the whole studio.
    list.remote = list.remote || found.remote || raw.workplace_type == "remote";
    // Up to 50 distinct technologies are collected per studio.
    for (const auto& t : found.technologies)
      if (list.technologies.size() < 50 && std::find(list.technologies.begin(), list.technologies.end(), t) == list.technologies.end())
        list.technologies.push_back(t);
    for (const auto& tag : found.tags) {
      // A tag equal to one of the posting's own department names is not taken as a role.
      const bool department = std::find(raw.departments.begin(), raw.departments.end(), tag) != raw.departments.end();
      if (!department && list.roles.size() < 50 && std::find(list.roles.begin(), list.roles.end(), tag) == list.roles.end())
        list.roles.push_back(tag);
    }
  }

  void on_studio_visited(const std::string& studio_id) {
    auto it = lists_.find(studio_id);
    // Ignored for portal runs and for studio ids the run did not ask for.
    if (target_ != "studios" || it == lists_.end()) return;
    // The studio's pending postings are committed before its visit is recorded.
    ingest(studio_id, it->second, false);
    try {
      // A visit that changed the studio counts as updated and queues it for a brief.
      if (record_careers_visit(deps_.db, studio_id, it->second.technologies, it->second.roles, it->second.remote)) {
        ++studios_updated_;
        if (studios_to_brief_.size() < kStudioBriefsPerRun) studios_to_brief_.push_back(studio_id);
      }
    } catch (const std::exception& error) {
      throw automation::RunnerAbort{"OUTPUT_PERSISTENCE_ERROR",
                                    std::string("A studio could not be updated: ") + error.what() + "."};
    }
  }

  const ScrapeDeps& deps_;
  const runs::RunJob& job_;
  runs::RunReporter& reporter_;
  std::string target_;
  std::shared_ptr<const domain::Classifier> classifier_;
  std::map<std::string, ListState> lists_;
  std::set<std::string> seen_companies_;
  std::vector<std::string> changed_jobs_, studios_to_brief_;
  json steps_ = json::array(), errors_ = json::array(), warnings_ = json::array();
  int scraped_ = 0, added_ = 0, updated_ = 0, unchanged_ = 0, closed_ = 0, skipped_ = 0, pages_ = 0;
  int enrichment_queued_ = 0, studios_added_ = 0, studios_updated_ = 0, studios_enriched_ = 0;
};

}  // namespace

runs::RunOutcome ScrapeExecutor::run(const runs::RunJob& job, runs::RunReporter& reporter, std::stop_token cancel) {
  // The target comes from the run input; "studios" loads up to kStudiosPerRun studios, any other
  // value is treated as a portal target.
  const std::string target = text_member_or(job.input, "target");
  ScrapeRun run(deps_, job, reporter, target);
  std::vector<CareersStudio> studios;
  if (target == "studios") studios = studios_to_visit(deps_.db, kStudiosPerRun);
  json runner_job = run.runner_job(studios);

  reporter.progress("start", target == "studios" ? "Reading studio careers pages" : "Reading " + target);
  automation::RunnerLimits limits{.deadline = job.deadline, .memory_limit_mb = job.memory_limit_mb};
  automation::RunnerExit exit;
  try {
    const automation::RunnerCommand command = deps_.runner_command();
    // Browser and limit settings are added after runner_job because they come from the runner
    // command and the limits built here.
    runner_job["browser"] = {{"executablePath", command.browser.string()}, {"headless", command.headless}};
    runner_job["limits"] = {{"maxLineBytes", limits.max_line_bytes}, {"maxLines", limits.max_lines},
                            {"maxBytes", limits.max_bytes}};
    exit = automation::run_runner(command, runner_job, limits,
                                  [&run](const automation::RunnerMessage& message) { run.on_message(message); },
                                  cancel);
  } catch (const std::exception& error) {
    // Any exception while building the command or running the runner is recorded as a spawn
    // failure with AUTOMATION_RUNTIME_ERROR.
    exit.reason = automation::RunnerExit::Reason::spawn_failed;
    exit.code = "AUTOMATION_RUNTIME_ERROR";
    exit.message = std::string("The automation runner could not be started: ") + error.what();
  }

  runs::RunOutcome outcome;
  outcome.exit_code = exit.exit_code;
  outcome.timed_out = exit.reason == automation::RunnerExit::Reason::timed_out;
  if (!exit.stderr_log.empty()) outcome.artifacts.push_back(exit.stderr_log);
  // After a store failure nothing more is written; the pending postings are not flushed.
  const bool persistence_failed = exit.code == "OUTPUT_PERSISTENCE_ERROR";
  if (!persistence_failed) {
    try {
      run.flush_all();  // what a time-out or a crash left pending is kept, never as a whole list
    } catch (const automation::RunnerAbort& abort) {
      // A store failure during the flush turns the exit into an abort with that failure's code and
      // message.
      exit.reason = automation::RunnerExit::Reason::aborted;
      exit.code = abort.code;
      exit.message = abort.message;
    }
  }
  // Enrichment is queued even for an errored run, covering the jobs that were stored.
  run.enqueue_enrichment();
  // exit.code is read again here because a failed flush may have just set it.
  run.add_step("ingest", exit.code == "OUTPUT_PERSISTENCE_ERROR" ? "error" : "ok", "Stored the listings");

  // Any exit other than a normal result gives an errored outcome without studio briefs, and its
  // output is shaped without the script's result.
  if (exit.reason != automation::RunnerExit::Reason::result) {
    outcome.errored = true;
    outcome.error_code = exit.code.empty() ? "AUTOMATION_RUNTIME_ERROR" : exit.code;
    outcome.error_message = exit.message.empty() ? "The scrape ended abnormally." : exit.message;
    outcome.error_details = exit.details;
    outcome.output = run.output(std::nullopt);
    return outcome;
  }
  run.brief_studios(cancel);
  run.add_step("enrichment", "ok", "Queued the new and changed jobs for enrichment");
  // Briefs run before output() so studiosEnriched and their warnings are included.
  outcome.output = run.output(exit.result);
  return outcome;
}

json scrape_overrides_from_environment() {
  json overrides = json::object();
  // A variable is used only when it is a whole decimal number in 0..max, e.g. "1500" → 1500, while
  // "15ms" and "-1" are ignored; an overflowing value gives LONG_MAX, which is above any max here.
  auto read = [&](const char* name, const char* key, long max) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return;
    char* end = nullptr;
    long number = std::strtol(value, &end, 10);
    if (end != nullptr && *end == '\0' && number >= 0 && number <= max) overrides[key] = number;
  };
  read("TULLY_SCRAPE_HOST_DELAY_MS", "hostDelayMs", 60'000);
  read("TULLY_SCRAPE_PAGE_TIMEOUT_MS", "pageTimeoutMs", 120'000);
  // Null when neither variable is set and valid.
  return overrides.empty() ? json(nullptr) : overrides;
}

}  // namespace tully::sources
