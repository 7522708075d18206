/*
 * Reports which browser-automation capabilities can be used. For each entry in the fixed
 * scrape-target table, the target is audited against the stored settings under
 * automationSettings.jobProviders.gamingPortals and the runtime status, then matched to a
 * registered run kind through that kind's capability ids. capabilities lists every target, adds a
 * job_apply entry and summary counts. capability_problem checks one target and returns its first
 * blocking reason in a fixed order: unknown target, settings issues, runtime not ready, then no
 * kind or no portal rule. The last two functions read browser defaults from the same settings
 * object.
 */
#include "automation/capabilities.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace tully::automation {
namespace {

// The first kind listing the id wins, so an id claimed by two kinds resolves to the earlier one in
// the vector; the result is null when no kind lists it.
const KindCoverage* kind_for(const std::string& capability_id, const std::vector<KindCoverage>& kinds) {
  for (const auto& kind : kinds)
    if (std::find(kind.capability_ids.begin(), kind.capability_ids.end(), capability_id) != kind.capability_ids.end())
      return &kind;
  return nullptr;
}

// Null when the settings are absent or not an object, when automationSettings is missing or not an
// object, or when the member is absent. The pointer points into *settings and is valid only while
// that object lives.
const Json* automation_member(const std::optional<Json>& settings, const char* name) {
  if (!settings || !settings->is_object()) return nullptr;
  auto automation = settings->find("automationSettings");
  if (automation == settings->end() || !automation->is_object()) return nullptr;
  auto member = automation->find(name);
  return member == automation->end() ? nullptr : &*member;
}

// The portal list, or nothing when the provider settings cannot be read.
const Json* gaming_portals(const std::optional<Json>& settings) {
  // An empty gamingPortals array is still returned, not null, so the caller then reports
  // portal_configuration_missing rather than provider_settings_unavailable.
  const Json* providers = automation_member(settings, "jobProviders");
  if (!providers || !providers->is_object()) return nullptr;
  auto portals = providers->find("gamingPortals");
  return portals != providers->end() && portals->is_array() ? &*portals : nullptr;
}

// Entries that are not objects are skipped, and the first entry with a matching id is returned.
const Json* find_portal(const Json& portals, const std::string& id) {
  for (const auto& portal : portals)
    if (portal.is_object() && portal.value("id", "") == id) return &portal;
  return nullptr;
}

// Answers an empty string when the member is missing or is not a string, so callers can treat both
// cases as blank.
std::string text_member(const Json& object, const char* name) {
  auto member = object.find(name);
  return member != object.end() && member->is_string() ? member->get<std::string>() : "";
}

// rule_missing is kept out of issues because capabilities treats it only as not configured, while
// capability_problem reports it as unsupported by this version.
struct Audit {
  std::string name;
  bool enabled = false;
  Json issues = Json::array();
  bool rule_missing = false;
};

Audit audit_target(const ScrapeTarget& target, const std::optional<Json>& settings, const RuntimeStatus& runtime) {
  // The name starts as the target's display name and the target starts enabled; a target without a
  // portal, such as studios, returns at once with no issues and rule_missing false.
  Audit audit{target.party, true};
  if (!target.portal_id) return audit;
  const std::string portal_id = target.portal_id;
  const Json* portals = gaming_portals(settings);
  // Each early return disables the target with exactly one issue and skips the portal-rule check,
  // so rule_missing stays false in those cases.
  if (!portals) {
    audit.enabled = false;
    audit.issues.push_back({{"code", "provider_settings_unavailable"}});
    return audit;
  }
  const Json* portal = find_portal(*portals, portal_id);
  if (!portal) {
    audit.enabled = false;
    audit.issues.push_back({{"code", "portal_configuration_missing"}, {"portalId", portal_id}});
    return audit;
  }
  // The portal's own name replaces the default only when it is non-blank after trimming; a name of
  // "  " keeps "Hitmarker".
  if (auto name = trim(text_member(*portal, "name")); !name.empty()) audit.name = name;
  // A portal without an enabled member counts as disabled.
  audit.enabled = portal->value("enabled", false) == true;
  if (!audit.enabled)
    audit.issues.push_back({{"code", "portal_disabled"}, {"portalId", portal_id}, {"portalName", audit.name}});
  // Checked regardless of enabled, so a disabled portal with no fallback URL carries two issues.
  if (is_blank(text_member(*portal, "fallbackUrl")))
    audit.issues.push_back({{"code", "portal_fallback_url_missing"}, {"portalId", portal_id}, {"portalName", audit.name}});
  const auto& rules = runtime.portal_rules;
  // The rule counts as missing both when the runtime reports no portal-rule list at all and when
  // the list lacks this portal id.
  audit.rule_missing = !rules || std::find(rules->begin(), rules->end(), portal_id) == rules->end();
  return audit;
}

// When kind is null, all four availability flags are false.
Json record(std::string id, std::string name, const char* category, const KindCoverage* kind, bool configured,
            bool enabled, Json issues) {
  return {{"id", std::move(id)},
          {"name", std::move(name)},
          {"category", category},
          {"configured", configured},
          {"enabled", enabled},
          {"issues", std::move(issues)},
          {"manualRunAvailable", kind && kind->manual_run},
          {"scheduledRunAvailable", kind && kind->scheduled_run},
          {"runHistoryAvailable", kind && kind->run_history},
          {"liveUpdatesAvailable", kind && kind->live_updates}};
}

}  // namespace

// Each entry gives the target, its portal id (null for studios) and the display name. The
// capability id is "scrape_" plus the target, and the table order is the order of the report.
const std::vector<ScrapeTarget>& scrape_targets() {
  static const std::vector<ScrapeTarget> targets = {
      {"studios", nullptr, "Studios"},
      {"jobs_hitmarker", "hitmarker", "Hitmarker"},
      {"jobs_grackle", "grackle", "GrackleHQ"},
      {"jobs_workwithindies", "workwithindies", "Work With Indies"},
      {"jobs_remotegamejobs", "remotegamejobs", "RemoteGameJobs"},
      {"jobs_gamesjobsdirect", "gamesjobsdirect", "GamesJobsDirect"},
      {"jobs_pocketgamer", "pocketgamer", "PocketGamer Jobs"},
  };
  return targets;
}

Json capabilities(const std::optional<Json>& settings, const RuntimeStatus& runtime,
                  const std::vector<KindCoverage>& kinds) {
  Json list = Json::array();
  for (const auto& target : scrape_targets()) {
    std::string id = std::string("scrape_") + target.target;
    const KindCoverage* kind = kind_for(id, kinds);
    Audit audit = audit_target(target, settings, runtime);
    // All four conditions must hold. For example, Hitmarker enabled with a blank fallbackUrl has
    // one issue, so it is reported as enabled but not configured.
    bool configured = kind && runtime.ready && audit.issues.empty() && !audit.rule_missing;
    Json entry = record(id, audit.name, "scrape", kind, configured, audit.enabled, std::move(audit.issues));
    entry["target"] = target.target;
    list.push_back(std::move(entry));
  }
  const KindCoverage* apply = kind_for("job_apply", kinds);
  // job_apply has no settings audit: it is enabled when its kind is registered, configured when
  // the runtime is also ready, and always has an empty issue list.
  list.push_back(record("job_apply", "Job Apply", "job_apply", apply, apply && runtime.ready, apply != nullptr,
                        Json::array()));

  // Each bool adds 0 or 1, so the totals count the entries with that flag set.
  int configured = 0, live = 0;
  for (const auto& entry : list) {
    configured += entry["configured"].get<bool>();
    live += entry["liveUpdatesAvailable"].get<bool>();
  }
  // total counts every entry, which with the current table is seven scrape targets plus job_apply,
  // eight in all.
  return {{"summary", {{"total", list.size()}, {"configured", configured}, {"liveUpdatesAvailable", live}}},
          {"capabilities", std::move(list)},
          {"runtime", runtime.to_json()}};
}

std::optional<CapabilityProblem> capability_problem(const std::string& target, const std::optional<Json>& settings,
                                                    const RuntimeStatus& runtime,
                                                    const std::vector<KindCoverage>& kinds) {
  const auto& targets = scrape_targets();
  auto found = std::find_if(targets.begin(), targets.end(), [&](const auto& t) { return t.target == target; });
  // The target is matched against the table's target field, such as "hitmarker", not against the
  // "scrape_" capability id.
  if (found == targets.end()) return CapabilityProblem{"Unknown scrape target " + target + ".", Json::object()};
  const std::string id = "scrape_" + target;
  Audit audit = audit_target(*found, settings, runtime);
  // Settings issues are reported before runtime readiness, so a misconfigured portal is named even
  // when the browser runtime is also unavailable.
  if (!audit.issues.empty()) {
    return CapabilityProblem{audit.name + " is not configured for scraping.",
                             {{"capability", id}, {"issues", audit.issues}}};
  }
  if (!runtime.ready) {
    return CapabilityProblem{runtime.problem(), {{"capability", id}, {"runtime", runtime.to_json()}}};
  }
  // Checked last: a missing kind and a missing portal rule give the same message, with an empty
  // issue list in the details.
  if (!kind_for(id, kinds) || audit.rule_missing) {
    return CapabilityProblem{audit.name + " cannot be scraped by this version of TullyForge.",
                             {{"capability", id}, {"issues", Json::array()}}};
  }
  return std::nullopt;
}

std::string default_browser_setting(const std::optional<Json>& settings) {
  const Json* browser = automation_member(settings, "defaultBrowser");
  // Falls back to "chrome" only when the member is absent or not a string; an empty string is
  // returned as it is.
  return browser && browser->is_string() ? browser->get<std::string>() : "chrome";
}

bool headless_setting(const std::optional<Json>& settings) {
  const Json* headless = automation_member(settings, "headless");
  // Headless unless the setting is exactly boolean false; a missing member or the string "false"
  // both give true.
  return !(headless && headless->is_boolean() && !headless->get<bool>());
}

}  // namespace tully::automation
