/*
 * Defines the "scrape" run kind. validate_scrape_trigger normalises the trigger body with
 * read_scrape_input, then refuses a target that capability_problem or portal_issues reports
 * against the current settings. scrape_kind wires that validation, a per-target single-flight key
 * and executor creation over one shared ScrapeDeps, and register_scrape_kind adds the kind to a
 * registry.
 */
#include "sources/scrape/scrape_kind.hpp"

#include "sources/scrape/scrape_targets.hpp"
#include "util/refusal.hpp"

namespace tully::sources {

using nlohmann::json;

json validate_scrape_trigger(const json& body, const ScrapeDeps& deps) {
  json input = read_scrape_input(body);
  const std::string target = input["target"];
  // Without a settings source the target is checked against empty settings.
  const json settings = deps.settings ? deps.settings() : json::object();
  json problem = deps.capability_problem ? deps.capability_problem(target, settings) : json(nullptr);
  // portal_issues runs only when capability_problem is absent or reports nothing.
  if (problem.is_null()) {
    json issues = portal_issues(settings, target);
    if (!issues.empty()) problem = json{{"target", target}, {"issues", std::move(issues)}};
  }
  if (!problem.is_null()) {
    std::string message = "The scrape target " + target + " is not configured.";
    // The message gets the first issue's text when there is one, else the problem's own message.
    if (problem.contains("issues") && problem["issues"].is_array() && !problem["issues"].empty() &&
        problem["issues"][0].is_object() && problem["issues"][0].value("message", json()).is_string())
      message += " " + problem["issues"][0]["message"].get<std::string>();
    else if (problem.contains("message") && problem["message"].is_string())
      message += " " + problem["message"].get<std::string>();
    // The whole problem travels as the refusal's details.
    throw Refusal(RefusalKind::invalid, refusal_codes::capability_not_configured, std::move(message), std::move(problem));
  }
  return input;
}

runs::RunKind scrape_kind(ScrapeDeps deps) {
  // The lambdas share one ScrapeDeps; each executor receives its own copy, since ScrapeExecutor
  // takes its deps by value.
  auto shared = std::make_shared<ScrapeDeps>(std::move(deps));
  runs::RunKind kind;
  kind.type = "scrape";
  kind.validate = [shared](const json& body) { return validate_scrape_trigger(body, *shared); };
  // Runs are keyed by target; an input without one gets the key "".
  kind.single_flight_key = [](const json& input) { return input.value("target", std::string()); };
  kind.make_executor = [shared] { return std::make_unique<ScrapeExecutor>(*shared); };
  kind.missed = runs::MissedSchedule::run_once;
  // One capability id per entry of kScrapeTargets, e.g. "scrape_" followed by the target name.
  for (auto target : kScrapeTargets) kind.capability_ids.push_back("scrape_" + std::string(target));  // the records' ids
  kind.coverage = {.manual_run = true, .scheduled_run = true, .run_history = true, .live_updates = true};
  return kind;
}

void register_scrape_kind(runs::RunKindRegistry& registry, ScrapeDeps deps) {
  registry.add(scrape_kind(std::move(deps)));
}

}  // namespace tully::sources
