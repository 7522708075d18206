// The studio record: its fields, its limits, the reader that checks a create or update body, the normalised name
// scraped companies are matched by, and the JSON the client reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/json_fields.hpp"

namespace tully::domain {

// The categories the client keeps (any other `category` is dropped by its reader, so it is refused here).
inline constexpr std::array<std::string_view, 7> kStudioCategories = {"AAA",      "Indie",   "Mobile",       "VR/AR",
                                                                      "Platform", "Esports", "International"};
inline constexpr std::array<std::string_view, 3> kStudioOrigins = {"seed", "scraped", "user"};

struct StudioLimits {
  static constexpr std::size_t name = 200;
  static constexpr std::size_t url = 2000;
  static constexpr std::size_t short_text = 200;  // location, size, type, region, list entries, culture values
  static constexpr std::size_t long_text = 5000;  // description, interview style, culture texts
  static constexpr std::size_t list = 50;         // entries per list
  static constexpr std::int64_t founded_min = 1800, founded_max = 2100;
  static constexpr std::size_t directory = 10'000;  // studios in the directory
};

struct Studio {
  std::string id, name;
  std::string logo, website, careers_url;  // http(s) only, or empty
  std::string location, size, type, category, description, interview_style, region;
  std::optional<std::int64_t> founded;
  std::vector<std::string> games, technologies, common_roles, benefits;
  nlohmann::json culture = nlohmann::json::object();  // {values, workStyle, environment?}
  std::optional<bool> remote_work;
  nlohmann::json enrichment;  // null, or {summary, hiringSignals, interviewFocusAreas, candidatePitchAngles, …}
  std::string origin = "user";
  std::string created_at, updated_at, last_scraped_at;
};

// Applies a create (`creating`: name required) or update body to `studio`: a member sent replaces the field, ""
// or null clears it (name cannot be cleared), an absent member keeps it. Texts are trimmed. Refuses (invalid, 422)
// with every bad field named; `studio` is untouched then. Unknown members, and members only the stack writes
// (id, origin, enrichment, times), are ignored.
void apply_studio_body(Studio& studio, const nlohmann::json& body, bool creating);

// The name compared case-insensitively with corporate suffixes dropped: "Northwind Games, Inc." and
// "northwind games" are one studio.
std::string studio_name_key(std::string_view name);

// The record the client reads: every field of the studio plus careersUrl, origin, createdAt, updatedAt and
// lastScrapedAt; empty optional texts, an unknown founding year or remote policy and a missing enrichment are left out.
nlohmann::ordered_json studio_record(const Studio& studio);

// The search entry's subtitle: type and location, joined.
std::string studio_subtitle(const Studio& studio);

bool is_http_address(std::string_view text);

// {values, workStyle, environment?} from anything (a non-object gives empty values and work style).
nlohmann::json normalized_culture(const nlohmann::json& value);

}  // namespace tully::domain
