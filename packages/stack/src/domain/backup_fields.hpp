// Readers for the members of a workspace backup section. Each one returns the value or throws SectionProblem naming
// the member by its path inside the section ("turns[3].askedAt"), so a section's parser reads top to bottom and the
// first problem ends it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "domain/json_fields.hpp"

namespace tully::domain {

struct SectionProblem {
  std::string field;
  std::string message;
};

// The member `key` of `record` (which must be an object), or a "is missing" problem.
const nlohmann::json& section_member(const nlohmann::json& record, const char* key, const std::string& path);
std::int64_t section_whole_number(const nlohmann::json& record, const char* key, const std::string& path);
// A text of 1 to `max_length` characters (not blank).
std::string section_text(const nlohmann::json& record, const char* key, const std::string& path,
                         std::size_t max_length);
std::string section_day(const nlohmann::json& record, const char* key, const std::string& path);      // YYYY-MM-DD
std::string section_instant(const nlohmann::json& record, const char* key, const std::string& path);  // ISO UTC
const nlohmann::json& section_list(const nlohmann::json& record, const char* key, const std::string& path);
void section_version(const nlohmann::json& document, int version);

// Runs a section's parser: its problem as the workspace import's FieldErrors (under `path`), or none.
template <typename Parse>
FieldErrors section_problems(const nlohmann::json& document, const std::string& path, Parse&& parse) {
  try {
    parse(document);
    return {};
  } catch (const SectionProblem& problem) {
    return {{problem.field.empty() ? path : path + "." + problem.field, problem.message}};
  }
}

// The same problem as a refusal (invalid_field, 422), for a section imported on its own.
template <typename Parse>
auto parse_section_or_refuse(const nlohmann::json& document, const std::string& name, Parse&& parse) {
  try {
    return parse(document);
  } catch (const SectionProblem& problem) {
    throw rejected_fields({{problem.field.empty() ? name : name + "." + problem.field, problem.message}});
  }
}

}  // namespace tully::domain
