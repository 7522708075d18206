/*
 * Maps the seven scrape targets to job-board portal ids and back and reports what a portal target
 * still lacks. read_scrape_input checks a trigger's target name. portal_issues turns the target
 * into a portal id, finds its settings entry with portal_settings, and lists each missing
 * precondition.
 */
#include "sources/scrape/scrape_targets.hpp"

#include <algorithm>

#include "domain/json_fields.hpp"
#include "util/text.hpp"

namespace tully::sources {

using nlohmann::json;

bool is_scrape_target(std::string_view target) {
  return std::find(kScrapeTargets.begin(), kScrapeTargets.end(), target) != kScrapeTargets.end();
}

std::string portal_id_of(std::string_view target) {
  // Membership is checked first, so "jobs_unknown" gives "" rather than "unknown"; substr(5) drops
  // the five characters of "jobs_".
  if (!is_scrape_target(target) || !target.starts_with("jobs_")) return "";
  return std::string(target.substr(5));
}

std::string target_of_portal(std::string_view portal_id) {
  std::string target = "jobs_" + std::string(portal_id);
  // Only listed ids round-trip: "x" builds "jobs_x", which is not a target, so the answer is "".
  return is_scrape_target(target) ? target : "";
}

json portal_settings(const json& settings, std::string_view portal_id) {
  const json* portals = &settings;
  for (const char* key : {"automationSettings", "jobProviders", "gamingPortals"}) {
    // A missing or non-object level anywhere along the path gives null instead of throwing.
    if (!portals->is_object() || !portals->contains(key)) return nullptr;
    portals = &(*portals)[key];
  }
  if (!portals->is_array()) return nullptr;
  for (const auto& portal : *portals)
    if (portal.is_object() && portal.value("id", json()) == portal_id) return portal;
  return nullptr;
}

json portal_issues(const json& settings, std::string_view target) {
  json issues = json::array();
  const std::string id = portal_id_of(target);
  if (id.empty()) return issues;
  const json portal = portal_settings(settings, id);
  if (!portal.is_object()) {
    issues.push_back({{"code", "portal_configuration_missing"}, {"portalId", id},
                      {"message", "Add a gaming portal configuration for " + id + "."}});
    return issues;
  }
  const std::string name = portal.value("name", id);
  // A portal without "enabled" counts as disabled, and this issue and the URL one can be reported
  // together.
  if (portal.value("enabled", false) != true)
    issues.push_back({{"code", "portal_disabled"}, {"portalId", id}, {"portalName", name},
                      {"message", "Enable " + name + " in job provider settings."}});
  const json url = portal.value("fallbackUrl", json());
  // A fallbackUrl that is absent, not a string, or only blank counts as missing.
  if (!url.is_string() || is_blank(url.get_ref<const std::string&>()))
    issues.push_back({{"code", "portal_fallback_url_missing"}, {"portalId", id}, {"portalName", name},
                      {"message", "Add a fallback URL for " + name + "."}});
  return issues;
}

json read_scrape_input(const json& body) {
  const json target = body.is_object() ? body.value("target", json()) : json();
  if (!target.is_string() || !is_scrape_target(target.get_ref<const std::string&>())) {
    std::string list;
    for (auto t : kScrapeTargets) list += (list.empty() ? "" : ", ") + std::string(t);
    throw domain::rejected_fields({{"target", "must be one of: " + list}});
  }
  return json{{"target", target}};
}

}  // namespace tully::sources
