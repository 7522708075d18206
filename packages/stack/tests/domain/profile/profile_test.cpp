/*
 * Tests profile reading and updates. normalize_profile turns any stored value into a valid
 * profile. apply_profile_update merges a request body into a stored record and returns a
 * ProfileChange holding the new record or field errors. stored() is the baseline: a full body
 * applied to an empty object.
 */
#include "domain/profile/profile.hpp"

#include <gtest/gtest.h>

#include <set>

namespace tully::domain {
namespace {

json full_profile() {
  return {{"name", "Ada"},
          {"email", "ada@studio.example.org"},
          {"currentRole", "Gameplay Programmer"},
          {"location", "Montréal"},
          {"yearsExperience", 6},
          {"technicalSkills", {"C++", "Unreal Engine"}},
          {"softSkills", {"Mentoring"}},
          {"gamingExperience",
           {{"yearsInGaming", 5},
            {"experienceLevel", "senior"},
            {"specializations", {"gameplay-programming"}},
            {"gameEngines", {"Unreal"}}}},
          {"careerGoals",
           {{"desiredRoles", {"Lead Programmer"}},
            {"remotePreference", "hybrid"},
            {"salaryRange", {{"min", 90000}, {"max", 120000}, {"currency", "CAD"}}}}}};
}

json stored() { return apply_profile_update(json::object(), full_profile()).record; }

TEST(ProfileRead, FirstStartHasARecordAndForeignValuesAreDropped) {
  // Anything but an object reads as the default profile, whose id is "default".
  EXPECT_EQ(normalize_profile(json::object()), default_profile());
  EXPECT_EQ(normalize_profile(json("text")), default_profile());
  EXPECT_EQ(default_profile()["id"], "default");
  EXPECT_EQ(profile_specializations().size(), 32u);

  // Invalid values are dropped member by member. A blank name reads as an empty string, while a
  // blank phone and a text yearsExperience disappear. Non-string skills and unknown
  // specializations are filtered out, and non-object shipped titles are dropped while the rest get
  // an empty name and role. An unknown remote preference and a one-ended salary range are removed.
  json read = normalize_profile(
      {{"name", "  "},
       {"phone", " "},
       {"yearsExperience", "7"},
       {"technicalSkills", {"C#", 3, nullptr}},
       {"gamingExperience",
        {{"experienceLevel", "wizard"},
         {"specializations", {"3d-art", "juggling"}},
         {"shippedTitles", {{{"platforms", {"PC"}}}, "x"}}}},
       {"careerGoals", {{"remotePreference", "moon"}, {"salaryRange", {{"min", 1}}}, {"willingToRelocate", true}}}});
  EXPECT_EQ(read["name"], "");
  EXPECT_FALSE(read.contains("phone"));
  EXPECT_FALSE(read.contains("yearsExperience"));
  EXPECT_EQ(read["technicalSkills"], json({"C#"}));
  EXPECT_EQ(read["gamingExperience"], (json{{"specializations", {"3d-art"}},
                                            {"shippedTitles", {{{"name", ""}, {"platforms", {"PC"}}, {"role", ""}}}}}));
  EXPECT_EQ(read["careerGoals"], json({{"willingToRelocate", true}}));
}

TEST(ProfileUpdate, SetupBodyKeepsEverythingItDidNotSend) {
  // Only the two sent members change; every other stored member, nested ones included, must stay.
  ProfileChange change = apply_profile_update(stored(), {{"name", "Ada L."}, {"currentRole", "Lead Programmer"}});
  ASSERT_TRUE(change.ok());
  json expected = stored();
  expected["name"] = "Ada L.";
  expected["currentRole"] = "Lead Programmer";
  EXPECT_EQ(change.record, expected);
}

TEST(ProfileUpdate, EmptyStringOrNullClearsAMember) {
  // An empty string or null removes the member, and an empty array keeps an empty list.
  // careerGoals is merged, so its unsent salaryRange stays.
  ProfileChange change = apply_profile_update(stored(), {{"location", ""},
                                                         {"yearsExperience", nullptr},
                                                         {"softSkills", json::array()},
                                                         {"careerGoals", {{"remotePreference", ""}}}});
  ASSERT_TRUE(change.ok());
  EXPECT_FALSE(change.record.contains("location"));
  EXPECT_FALSE(change.record.contains("yearsExperience"));
  EXPECT_EQ(change.record["softSkills"], json::array());
  EXPECT_FALSE(change.record["careerGoals"].contains("remotePreference"));
  EXPECT_EQ(change.record["careerGoals"]["salaryRange"]["currency"], "CAD");  // merged, not replaced
  EXPECT_EQ(change.record["email"], "ada@studio.example.org");
}

TEST(ProfileUpdate, NestedRecordsMergeAndTheirListsAreReplaced) {
  ProfileChange change =
      apply_profile_update(stored(), {{"gamingExperience", {{"gameEngines", {"Godot"}}, {"platforms", {"Switch"}}}},
                                      {"careerGoals", {{"salaryRange", {{"min", 100000}, {"max", 130000}}}}}});
  ASSERT_TRUE(change.ok());
  const json& gaming = change.record["gamingExperience"];
  EXPECT_EQ(gaming["gameEngines"], json({"Godot"}));
  EXPECT_EQ(gaming["experienceLevel"], "senior");
  // Nested records merge, but salaryRange is replaced whole: the stored currency is gone once min
  // and max are sent.
  EXPECT_EQ(change.record["careerGoals"]["salaryRange"], (json{{"min", 100000}, {"max", 130000}}));
}

TEST(ProfileUpdate, RejectsWrongTypesAndKeepsTheStoredProfile) {
  struct Case {
    json body;
    const char* field;
  };
  // Each body holds one bad value. The first error names its path, using dots and [index] for
  // nested members and "body" for a non-object body, and a failed update leaves the record equal
  // to the stored one.
  for (const Case& c :
       {Case{json::array(), "body"}, Case{{{"name", 5}}, "name"}, Case{{{"email", "not-mail"}}, "email"},
        Case{{{"yearsExperience", "seven"}}, "yearsExperience"}, Case{{{"yearsExperience", -1}}, "yearsExperience"},
        Case{{{"technicalSkills", "C++, Lua"}}, "technicalSkills"},
        Case{{{"gamingExperience", {{"experienceLevel", "wizard"}}}}, "gamingExperience.experienceLevel"},
        Case{{{"gamingExperience", {{"specializations", {"juggling"}}}}}, "gamingExperience.specializations[0]"},
        Case{{{"careerGoals", {{"willingToRelocate", "yes"}}}}, "careerGoals.willingToRelocate"},
        Case{{{"careerGoals", {{"salaryRange", {{"min", "lots"}}}}}}, "careerGoals.salaryRange.min"}}) {
    ProfileChange change = apply_profile_update(stored(), c.body);
    ASSERT_FALSE(change.ok()) << c.body.dump();
    EXPECT_EQ(change.errors[0].field, c.field);
    EXPECT_EQ(change.record, stored());
  }
}

}  // namespace
}  // namespace tully::domain
