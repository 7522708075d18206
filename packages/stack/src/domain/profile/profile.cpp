/*
 * Defines the profile record's canonical shape and its update path. normalize_profile rebuilds a
 * record on top of default_profile and copies only the members it names through typed accessors,
 * so unknown keys, unknown specialisations and enum values outside the allowed lists are dropped.
 * apply_profile_update normalizes the stored record, then validates the body with the check_*
 * helpers, which collect every FieldError instead of stopping at the first. Only a clean body is
 * merged: top-level members are replaced, or removed when null or "", while gamingExperience and
 * careerGoals merge member by member. The merged result is normalized again.
 */
#include "domain/profile/profile.hpp"

#include <regex>

namespace tully::domain {
namespace {

// Used both to validate updates (check_choice) and to filter stored values (enum_member), so the
// two always agree.
const std::initializer_list<std::string_view> kExperienceLevels = {"entry", "junior",    "mid",     "senior",
                                                                   "lead",  "principal", "director"};
const std::initializer_list<std::string_view> kRemotePreferences = {"onsite", "hybrid", "remote", "flexible"};
// name is not listed because normalize_profile always sets it, defaulting to "". These members
// appear only when present.
const std::initializer_list<std::string_view> kOptionalTexts = {
    "email", "phone", "location", "website", "linkedin", "github", "summary", "currentRole", "currentCompany"};

// Linear search over the list returned by profile_specializations.
bool is_specialization(std::string_view value) {
  for (auto known : profile_specializations()) {
    if (known == value) return true;
  }
  return false;
}

// Writes nothing when the source has no number, so an absent value stays absent rather than
// becoming 0.
void copy_number(const json& from, json& to, const char* key) {
  if (auto number = number_member(from, key)) to[key] = number_value(*number);
}

void copy_text_list(const json& from, json& to, const char* key) {
  // Copies only when the source member is an array. A missing or non-array member leaves the key
  // out, unlike the top-level skill lists, which are always set.
  if (const json* list = member(from, key); list && list->is_array()) to[key] = text_list_member(from, key);
}

// Every kept title gets name, platforms and role, with empty defaults; releaseDate and teamSize
// appear only when given.
json normalize_shipped_title(const json& title) {
  json out = {{"name", text_member(title, "name").value_or("")},
              {"platforms", text_list_member(title, "platforms")},
              {"role", text_member(title, "role").value_or("")}};
  if (auto date = text_member(title, "releaseDate")) out["releaseDate"] = *date;
  copy_number(title, out, "teamSize");
  return out;
}

// A missing or non-object input yields {}, so the gaming record is always an object.
json normalize_gaming_experience(const json* given) {
  json out = json::object();
  if (given == nullptr || !given->is_object()) return out;
  copy_number(*given, out, "yearsInGaming");
  if (auto level = enum_member(*given, "experienceLevel", kExperienceLevels)) out["experienceLevel"] = *level;
  if (const json* list = member(*given, "specializations"); list && list->is_array()) {
    json kept = json::array();
    for (const auto& item : *list) {
      // Unknown specialisation strings are silently dropped here, while an update that contains
      // one is refused in check_gaming_experience.
      if (item.is_string() && is_specialization(item.get<std::string>())) kept.push_back(item);
    }
    out["specializations"] = std::move(kept);
  }
  for (const char* key : {"gameEngines", "platforms", "genres"}) copy_text_list(*given, out, key);
  if (const json* titles = member(*given, "shippedTitles"); titles && titles->is_array()) {
    json kept = json::array();
    for (const auto& title : *titles) {
      // Entries that are not objects are dropped.
      if (title.is_object()) kept.push_back(normalize_shipped_title(title));
    }
    out["shippedTitles"] = std::move(kept);
  }
  return out;
}

json normalize_career_goals(const json* given) {
  json out = json::object();
  if (given == nullptr || !given->is_object()) return out;
  for (const char* key : {"desiredRoles", "preferredCompanySize", "preferredLocations"}) {
    copy_text_list(*given, out, key);
  }
  if (auto relocate = bool_member(*given, "willingToRelocate")) out["willingToRelocate"] = *relocate;
  if (auto remote = enum_member(*given, "remotePreference", kRemotePreferences)) out["remotePreference"] = *remote;
  // The range is kept only when both bounds are numbers. {"min": 40000, "currency": "EUR"} is
  // dropped entirely, currency included.
  if (const json* range = member(*given, "salaryRange"); range && range->is_object()) {
    auto min = number_member(*range, "min");
    auto max = number_member(*range, "max");
    if (min && max) {
      json salary = {{"min", number_value(*min)}, {"max", number_value(*max)}};
      if (auto currency = text_member(*range, "currency")) salary["currency"] = *currency;
      out["salaryRange"] = std::move(salary);
    }
  }
  return out;
}

// --- update checks ---

void check_text(const json& value, const std::string& path, FieldErrors& errors) {
  // Null is allowed because apply_profile_update treats it as removing the member.
  if (!value.is_null()) expect_string(value, path, errors);
}

void check_number(const json& value, const std::string& path, FieldErrors& errors) {
  // An empty string also means "remove", matching clears(); any other value must be a number from
  // 0 to 1e9.
  if (value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty())) return;
  expect_number_in(value, path, 0, 1e9, false, errors);
}

void check_text_list(const json& value, const std::string& path, FieldErrors& errors) {
  // A null list passes. A non-array is reported by expect_array, and its items are then not
  // checked.
  if (value.is_null() || !expect_array(value, path, errors)) return;
  for (std::size_t i = 0; i < value.size(); ++i) expect_string(value[i], index_path(path, i), errors);
}

void check_choice(const json& value, const std::string& path, std::initializer_list<std::string_view> allowed,
                  FieldErrors& errors) {
  // Null and "" mean "remove", as in check_number; any other value must be one of the allowed
  // values.
  if (value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty())) return;
  expect_enum(value, path, allowed, errors);
}

void check_email(const json& value, FieldErrors& errors) {
  if (!value.is_string()) return;
  std::string address = trim(value.get<std::string>());
  static const std::regex rule(R"([^\s@]+@[^\s@]+\.[^\s@]+)");
  if (!address.empty() && !std::regex_match(address, rule)) {
    errors.push_back({"email", "email must be a valid e-mail address."});
  }
}

// Only known keys are checked; any other key passes here and is later dropped by
// normalize_profile.
void check_gaming_experience(const json& value, FieldErrors& errors) {
  const std::string path = "gamingExperience";
  if (value.is_null() || !expect_object(value, path, errors)) return;
  for (const auto& [key, item] : value.items()) {
    std::string item_path = join_path(path, key);
    if (key == "yearsInGaming")
      check_number(item, item_path, errors);
    else if (key == "experienceLevel")
      check_choice(item, item_path, kExperienceLevels, errors);
    else if (key == "gameEngines" || key == "platforms" || key == "genres")
      check_text_list(item, item_path, errors);
    else if (key == "specializations") {
      check_text_list(item, item_path, errors);
      // A non-array has already been reported, so the membership check moves on to the next key.
      if (!item.is_array()) continue;
      for (std::size_t i = 0; i < item.size(); ++i) {
        // Non-string items were reported by check_text_list; only strings are compared against the
        // known list.
        if (item[i].is_string() && !is_specialization(item[i].get<std::string>())) {
          errors.push_back({index_path(item_path, i), index_path(item_path, i) + " is not a known specialisation."});
        }
      }
    } else if (key == "shippedTitles" && !item.is_null() && expect_array(item, item_path, errors)) {
      // Only the shape of each title is checked. Its members are not validated, and
      // normalize_shipped_title keeps what it can read.
      for (std::size_t i = 0; i < item.size(); ++i) expect_object(item[i], index_path(item_path, i), errors);
    }
  }
}

void check_career_goals(const json& value, FieldErrors& errors) {
  const std::string path = "careerGoals";
  if (value.is_null() || !expect_object(value, path, errors)) return;
  for (const auto& [key, item] : value.items()) {
    std::string item_path = join_path(path, key);
    if (key == "desiredRoles" || key == "preferredCompanySize" || key == "preferredLocations") {
      check_text_list(item, item_path, errors);
    } else if (key == "willingToRelocate" && !item.is_null()) {
      expect_bool(item, item_path, errors);
    } else if (key == "remotePreference") {
      check_choice(item, item_path, kRemotePreferences, errors);
    } else if (key == "salaryRange" && !item.is_null() && expect_object(item, item_path, errors)) {
      for (const char* bound : {"min", "max"}) {
        // A missing bound is not an error here, but normalize_career_goals drops the range unless
        // both bounds are numbers.
        if (const json* number = member(item, bound)) check_number(*number, join_path(item_path, bound), errors);
      }
    }
  }
}

FieldErrors validate_profile_body(const json& body) {
  FieldErrors errors;
  if (const json* name = member(body, "name")) check_text(*name, "name", errors);
  for (auto key : kOptionalTexts) {
    if (const json* value = member(body, key)) check_text(*value, std::string(key), errors);
  }
  // A string e-mail was type-checked in the loop above; this adds the format check.
  if (const json* email = member(body, "email")) check_email(*email, errors);
  if (const json* years = member(body, "yearsExperience")) check_number(*years, "yearsExperience", errors);
  for (const char* key : {"technicalSkills", "softSkills"}) {
    if (const json* list = member(body, key)) check_text_list(*list, key, errors);
  }
  if (const json* gaming = member(body, "gamingExperience")) check_gaming_experience(*gaming, errors);
  if (const json* goals = member(body, "careerGoals")) check_career_goals(*goals, errors);
  return errors;
}

// Only null and "" remove a member; 0, false and [] are stored as given.
bool clears(const json& value) {
  return value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty());
}

// Used for the two sub-records: each patch member replaces or removes one member and leaves the
// others untouched.
void merge_members(json& target, const json& patch) {
  for (const auto& [key, value] : patch.items()) {
    if (clears(value))
      target.erase(key);
    else
      target[key] = value;
  }
}

}  // namespace

// Built once on first call; the views point at string literals, so they stay valid.
const std::vector<std::string_view>& profile_specializations() {
  static const std::vector<std::string_view> values = {"game-programming",
                                                       "gameplay-programming",
                                                       "engine-programming",
                                                       "graphics-programming",
                                                       "ai-programming",
                                                       "ui-programming",
                                                       "network-programming",
                                                       "tools-programming",
                                                       "game-design",
                                                       "level-design",
                                                       "narrative-design",
                                                       "systems-design",
                                                       "ui-ux-design",
                                                       "3d-art",
                                                       "2d-art",
                                                       "concept-art",
                                                       "character-art",
                                                       "environment-art",
                                                       "vfx-art",
                                                       "animation",
                                                       "rigging",
                                                       "technical-art",
                                                       "audio-design",
                                                       "sound-engineering",
                                                       "music-composition",
                                                       "quality-assurance",
                                                       "production",
                                                       "project-management",
                                                       "marketing",
                                                       "community-management",
                                                       "business-development",
                                                       "data-analytics"};
  return values;
}

// The members every record has. Others are absent until set.
json default_profile() {
  return {{"id", kProfileId},
          {"name", ""},
          {"technicalSkills", json::array()},
          {"softSkills", json::array()},
          {"gamingExperience", json::object()},
          {"careerGoals", json::object()}};
}

json normalize_profile(const json& record) {
  json given = record.is_object() ? record : json::object();
  json out = default_profile();
  // A stored id that is text is kept; otherwise kProfileId is used.
  out["id"] = text_member(given, "id").value_or(std::string(kProfileId));
  out["name"] = text_member(given, "name").value_or("");
  for (auto key : kOptionalTexts) {
    if (auto text = text_member(given, key)) out[std::string(key)] = *text;
  }
  copy_number(given, out, "yearsExperience");
  out["technicalSkills"] = text_list_member(given, "technicalSkills");
  out["softSkills"] = text_list_member(given, "softSkills");
  out["gamingExperience"] = normalize_gaming_experience(member(given, "gamingExperience"));
  out["careerGoals"] = normalize_career_goals(member(given, "careerGoals"));
  return out;
}

ProfileChange apply_profile_update(const json& stored, const json& body) {
  // Normalizing first guarantees that record["gamingExperience"] and record["careerGoals"] are
  // objects before merge_members writes into them.
  json record = normalize_profile(stored);
  // On failure the unchanged, normalized stored record comes back with the errors.
  if (!body.is_object()) return {record, {{"body", "The body must be a JSON object."}}};
  FieldErrors errors = validate_profile_body(body);
  if (!errors.empty()) return {record, std::move(errors)};

  for (const auto& [key, value] : body.items()) {
    // The body cannot change the id.
    if (key == "id") continue;
    // A non-object sub-record value here can only be null or "", since validation refused others.
    // It falls to clears and removes the whole sub-record, and the final normalize brings it back
    // as {}.
    if ((key == "gamingExperience" || key == "careerGoals") && value.is_object()) {
      merge_members(record[key], value);
    } else if (clears(value)) {
      // Removing "name" this way still yields "" after the final normalize, because the default is
      // restored.
      record.erase(key);
    } else {
      record[key] = value;
    }
  }
  // The second pass drops any unknown top-level keys the loop copied and re-filters merged values
  // into the canonical shape.
  return {normalize_profile(record), {}};
}

}  // namespace tully::domain
