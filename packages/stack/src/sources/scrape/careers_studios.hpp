// The studio target's side in the catalogue: which studios a run visits, which hosts count as applicant-tracking
// sites for their careers links, and what a visit writes back to the studio.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/database.hpp"

namespace tully::sources {

struct CareersStudio {
  std::string id, name, website, careers_url;
};

// Studios with a careers page or a website, never-scraped first, then the longest ago; at most `limit`.
std::vector<CareersStudio> studios_to_visit(store::Database& db, std::size_t limit);

// The hosts of the settings' company-board templates as patterns the careers-link finder takes: "*.lever.co",
// "{token}.recruitee.com", … (a careers link goes to a board's public pages, not its API host).
std::vector<std::string> applicant_tracking_hosts(const nlohmann::json& settings);

// What a careers page told about its studio: technologies and roles (taxonomy labels) are merged into its lists,
// remoteWork becomes true when a posting was remote (never false), lastScrapedAt is now. Answers whether a field
// other than lastScrapedAt changed; false for a studio deleted meanwhile.
bool record_careers_visit(store::Database& db, std::string_view studio_id, const std::vector<std::string>& technologies,
                          const std::vector<std::string>& roles, bool remote);

}  // namespace tully::sources
