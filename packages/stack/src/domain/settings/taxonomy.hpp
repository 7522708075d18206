// The job taxonomy: keyword clusters (used for enrichment, matching and autocomplete) and the
// rules that classify studios by company-name keywords.
#pragma once

#include <string>
#include <string_view>

#include "domain/json_fields.hpp"

namespace tully::domain {

inline const std::initializer_list<std::string_view> kKeywordCategories = {
    "remote-location", "hybrid-location", "requirement", "technology", "genre", "platform", "role"};
inline const std::initializer_list<std::string_view> kStudioTypes = {"AAA",      "Indie",   "Mobile", "VR/AR",
                                                                     "Platform", "Esports", "Unknown"};

// The built-in taxonomy: {keywords: [112 records], studioRules: [68 records]}.
json default_job_taxonomy();

// "<category>:<n>:<label slug>": the label in lower case, white space as '-', and only
// a–z, 0–9, '#', '+', ':', '/' and '-' kept.
std::string keyword_id(std::string_view category, int number, std::string_view label);
// "<studio type>:<n>:<keyword slug>", keeping only a–z, 0–9, '/' and '-' in the keyword.
std::string studio_rule_id(std::string_view studio_type, int number, std::string_view keyword);

// Reads a stored or incoming taxonomy record the way the client does: fields take their
// defaults, and a missing list takes the built-in one.
json normalize_job_taxonomy(const json& taxonomy);

// Checks a taxonomy body ({keywords, studioRules}). PUT /api/settings/job-taxonomy requires both
// lists; inside a settings update either may be sent alone.
FieldErrors validate_job_taxonomy(const json& body, const std::string& path = "", bool require_both = true);

}  // namespace tully::domain
