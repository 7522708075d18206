/*
 * Scores a stored profile by running ten presence checks and dividing the number that pass by
 * kCompletenessItems. The helpers read members defensively: a missing key or a value of the wrong
 * type counts as absent instead of throwing. sub_record stands in a shared empty object, so the
 * gaming and goals checks also run on a profile that lacks those records.
 */
#include "domain/profile/completeness.hpp"

#include <cmath>
#include <initializer_list>
#include <string_view>

namespace tully::domain {

namespace {

using nlohmann::json;

// A text counts only when it has a non-whitespace character, so "  \t" fails just like a missing
// key.
bool has_text(const json& record, std::string_view key) {
  auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return false;
  return it->get_ref<const std::string&>().find_first_not_of(" \t\r\n\f\v") != std::string::npos;
}

bool has_number(const json& record, std::string_view key) {
  auto it = record.find(key);
  // Zero counts as filled. The isfinite check rejects infinite values, and NaN as well.
  return it != record.end() && it->is_number() && std::isfinite(it->get<double>());
}

bool has_text_item(const json& record, std::string_view key) {
  auto it = record.find(key);
  if (it == record.end() || !it->is_array()) return false;
  for (const auto& item : *it)
    if (item.is_string() && item.get_ref<const std::string&>().find_first_not_of(" \t\r\n\f\v") != std::string::npos)
      return true;
  return false;
}

bool has_any_item(const json& record, std::string_view key) {
  auto it = record.find(key);
  return it != record.end() && it->is_array() && !it->empty();
}

// The empty fallback is static because the function returns a reference, which must outlive the
// call.
const json& sub_record(const json& profile, std::string_view key) {
  static const json empty = json::object();
  auto it = profile.find(key);
  return (it != profile.end() && it->is_object()) ? *it : empty;
}

bool any_text(const json& record, std::initializer_list<std::string_view> keys) {
  for (auto key : keys)
    if (has_text(record, key)) return true;
  return false;
}

bool any_text_item(const json& record, std::initializer_list<std::string_view> keys) {
  for (auto key : keys)
    if (has_text_item(record, key)) return true;
  return false;
}

bool has_gaming_experience(const json& gaming) {
  return has_number(gaming, "yearsInGaming") || has_text(gaming, "experienceLevel") ||
         any_text_item(gaming, {"specializations", "gameEngines", "platforms", "genres"}) ||
         has_any_item(gaming, "shippedTitles");
}

// A false willingToRelocate does not count; only true does. A salary range counts only when both
// min and max are numbers, so {"min": 50000} alone adds nothing.
bool has_career_goals(const json& goals) {
  const auto relocate = goals.find("willingToRelocate");
  const auto salary = goals.find("salaryRange");
  return any_text_item(goals, {"desiredRoles", "preferredCompanySize", "preferredLocations"}) ||
         has_text(goals, "remotePreference") || (relocate != goals.end() && relocate->is_boolean() && relocate->get<bool>()) ||
         (salary != goals.end() && salary->is_object() && has_number(*salary, "min") && has_number(*salary, "max"));
}

}  // namespace

double profile_completeness(const json& profile) {
  if (!profile.is_object()) return 0.0;
  // The order here matches the numbered list in the header, and the array size forces exactly
  // kCompletenessItems entries.
  const bool items[kCompletenessItems] = {
      has_text(profile, "name"),
      has_text(profile, "currentRole"),
      has_text(profile, "email"),
      has_text(profile, "location"),
      has_text(profile, "summary"),
      any_text_item(profile, {"technicalSkills", "softSkills"}),
      has_number(profile, "yearsExperience"),
      has_gaming_experience(sub_record(profile, "gamingExperience")),
      has_career_goals(sub_record(profile, "careerGoals")),
      any_text(profile, {"website", "linkedin", "github"}),
  };
  int filled = 0;
  for (bool item : items) filled += item ? 1 : 0;
  // For example, name, role, e-mail, location, summary and one skill give 6 / 10 = 0.6.
  return static_cast<double>(filled) / kCompletenessItems;
}

}  // namespace tully::domain
