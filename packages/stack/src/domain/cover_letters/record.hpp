// The cover-letter record: its templates, its limits, and the reader that checks the fields of a create or save
// body. Bodies are read with their member order kept (nlohmann::ordered_json): the order of `content` decides how
// sections outside the six known ones are read, so it is stored and answered as it came.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/json_fields.hpp"

namespace tully::domain {

inline constexpr std::array<std::string_view, 5> kCoverLetterTemplates = {"professional", "creative", "gaming",
                                                                         "executive", "technical"};
inline constexpr std::string_view kDefaultCoverLetterTemplate = "professional";

// In characters (code points) and sections.
struct CoverLetterLimits {
  static constexpr std::size_t role_min = 2, role_max = 200;  // company and position, after trimming
  static constexpr std::size_t sections = 20;
  static constexpr std::size_t section_name = 100;
  static constexpr std::size_t section_text = 20'000;
  static constexpr std::size_t total_text = 50'000;
};

// The members a body sent, each checked; absent (or null) members stay empty.
struct LetterFields {
  std::optional<std::string> company, position, template_id;  // company and position trimmed
  std::optional<nlohmann::ordered_json> content;               // an object of texts, in the order sent
  std::optional<nlohmann::ordered_json> job_info, personal_info, company_research;  // objects, whole
};

// Reads {company?, position?, template?, content?, jobInfo?, personalInfo?, companyResearch?}. Refuses (invalid,
// 422) with every bad field named ("company", "content.body", …); an unknown template lists the five.
LetterFields read_letter_fields(const nlohmann::ordered_json& body);

// A company or position: a text of 2–200 characters once trimmed (as the client trims). Appends to `errors` and
// returns "" when it is not.
std::string read_role_text(const nlohmann::ordered_json* value, std::string_view field, FieldErrors& errors);

// A template name, or a refusal listing the five.
std::string read_letter_template(const nlohmann::ordered_json& value);

// The checks on a content map, appended to `errors` under `field` ("content").
void check_letter_content(const nlohmann::ordered_json& content, const std::string& field, FieldErrors& errors);

}  // namespace tully::domain
