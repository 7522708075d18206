// The user profile: one per installation. Reading follows the client's rules; an update merges
// into the stored profile, and a member sent as an empty string (or null) is cleared.
#pragma once

#include "domain/json_fields.hpp"

namespace tully::domain {

inline constexpr std::string_view kProfileId = "default";

// The 32 game-industry specialisations a profile may list.
const std::vector<std::string_view>& profile_specializations();

// {id: "default", name: "", technicalSkills: [], softSkills: [], gamingExperience: {}, careerGoals: {}}
json default_profile();

json normalize_profile(const json& record);

struct ProfileChange {
  json record;  // the stored profile unchanged when there are errors
  FieldErrors errors;
  bool ok() const { return errors.empty(); }
};

// PUT /api/user/profile with a partial profile. `gamingExperience` and `careerGoals` merge member
// by member; lists and `salaryRange` are replaced; `id` is ignored.
ProfileChange apply_profile_update(const json& stored, const json& body);

}  // namespace tully::domain
