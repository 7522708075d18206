// A `listing` message of the runner as the jobs ingest's RawPosting, and its hiring organisation as a discovered
// studio. The runner's output is untrusted even after the line check: every member is type-checked and capped here,
// and a listing without a title is a content fault the run skips and counts.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "domain/jobs/ingest.hpp"
#include "domain/studios/store.hpp"

namespace tully::sources {

// Caps of the scraped texts, in characters (the ingest applies its own on top).
struct ScrapedTextLimits {
  static constexpr std::size_t title = 300, name = 200, description = 20'000, entry = 200, url = 2000, list = 50;
};

// nullopt when the posting is not an object or has no title.
std::optional<domain::RawPosting> raw_posting_from(const nlohmann::json& posting);

// The company a listing names (JSON-LD hiringOrganization, else its company text), or nullopt.
std::optional<domain::DiscoveredStudio> discovered_studio_from(const nlohmann::json& posting);

}  // namespace tully::sources
