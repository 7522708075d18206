/*
 * Readers that each take one typed member out of a backup section record, check its type and
 * range, and either return it or throw SectionProblem naming the member by the section path joined
 * to its key. section_member does the object and presence checks that every other reader starts
 * from, so a missing member is reported the same way whatever type was expected.
 */
#include "domain/backup_fields.hpp"

#include "domain/gamification/clock.hpp"
#include "util/text.hpp"

namespace tully::domain {

using nlohmann::json;

const json& section_member(const json& record, const char* key, const std::string& path) {
  if (!record.is_object()) throw SectionProblem{path, "must be an object"};
  auto it = record.find(key);
  if (it == record.end()) throw SectionProblem{join_path(path, key), "is missing"};
  return *it;
}

std::int64_t section_whole_number(const json& record, const char* key, const std::string& path) {
  const json& value = section_member(record, key, path);
  // The unsigned check runs before get<std::int64_t>, so a value above INT64_MAX is refused
  // instead of wrapping to a negative; then negatives are refused, leaving 0 to INT64_MAX.
  if (!value.is_number_integer() || (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX) ||
      value.get<std::int64_t>() < 0)
    throw SectionProblem{join_path(path, key), "must be a whole number, 0 or more"};
  return value.get<std::int64_t>();
}

std::string section_text(const json& record, const char* key, const std::string& path, std::size_t max_length) {
  const json& value = section_member(record, key, path);
  // Blank texts are refused first, then invalid UTF-8, and only then is the length counted in
  // UTF-8 characters rather than bytes.
  if (!value.is_string() || is_blank(value.get_ref<const std::string&>()) ||
      !is_valid_utf8(value.get_ref<const std::string&>()) ||
      utf8_length(value.get_ref<const std::string&>()) > max_length)
    throw SectionProblem{join_path(path, key), "must be a text of 1 to " + std::to_string(max_length) + " characters"};
  return value.get<std::string>();
}

std::string section_day(const json& record, const char* key, const std::string& path) {
  const json& value = section_member(record, key, path);
  // Validity is whatever parse_date accepts; the original string is returned as given, not
  // reformatted.
  if (!value.is_string() || !parse_date(value.get_ref<const std::string&>()))
    throw SectionProblem{join_path(path, key), "must be a date (YYYY-MM-DD)"};
  return value.get<std::string>();
}

std::string section_instant(const json& record, const char* key, const std::string& path) {
  const json& value = section_member(record, key, path);
  if (!value.is_string() || !parse_iso_utc(value.get_ref<const std::string&>()))
    throw SectionProblem{join_path(path, key), "must be an ISO-8601 UTC time"};
  return value.get<std::string>();
}

const json& section_list(const json& record, const char* key, const std::string& path) {
  const json& value = section_member(record, key, path);
  if (!value.is_array()) throw SectionProblem{join_path(path, key), "must be a list"};
  return value;
}

// The version member is read from the section's top level, so its problem path is just "version",
// both when missing and when it holds another value.
void section_version(const json& document, int version) {
  const json& value = section_member(document, "version", "");
  if (value != version) throw SectionProblem{"version", "must be " + std::to_string(version)};
}

}  // namespace tully::domain
