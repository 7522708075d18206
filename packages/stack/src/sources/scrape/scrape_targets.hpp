// The scrape targets: the studio careers pages and the six job-board portals of the settings' gamingPortals, with
// what a trigger must carry and what each target needs before it can run.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tully::sources {

// In the order the client lists them: the studio careers pages, then "jobs_" + each portal id.
inline constexpr std::array<std::string_view, 7> kScrapeTargets = {
    "studios",          "jobs_hitmarker",      "jobs_grackle",    "jobs_workwithindies",
    "jobs_remotegamejobs", "jobs_gamesjobsdirect", "jobs_pocketgamer"};

bool is_scrape_target(std::string_view target);
// "jobs_grackle" → "grackle"; "" for the studio target or anything else.
std::string portal_id_of(std::string_view target);
// The target of a portal id (the direct scraper route's segment): "grackle" → "jobs_grackle", or "".
std::string target_of_portal(std::string_view portal_id);

// The portal entry of the settings' gamingPortals (automationSettings.jobProviders), or null.
nlohmann::json portal_settings(const nlohmann::json& settings, std::string_view portal_id);

// Why a target cannot run, as capability issues [{code, message}] (empty: it can):
// portal_configuration_missing, portal_disabled, portal_fallback_url_missing. The studio target has none.
nlohmann::json portal_issues(const nlohmann::json& settings, std::string_view target);

// The validated run input {target} from a trigger body; refuses (422 naming `target`, listing the seven) a missing
// or unknown target.
nlohmann::json read_scrape_input(const nlohmann::json& body);

}  // namespace tully::sources
