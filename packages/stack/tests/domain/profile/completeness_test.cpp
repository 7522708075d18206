/*
 * Tests profile_completeness, which scores ten profile items at 0.1 each. Non-object input and the
 * default profile score 0, and blank strings do not count. Soft skills fill the skills item, and
 * composite items need real content: a salary range needs both ends, and willingToRelocate false
 * counts for nothing.
 */
#include "domain/profile/completeness.hpp"

#include <gtest/gtest.h>

namespace tully::domain {
namespace {

using nlohmann::json;

TEST(Completeness, EachOfTheTenItemsCountsOneTenth) {
  struct Case {
    const char* name;
    json profile;
    double expected;
  };
  // Every item is filled once; yearsExperience 0 still counts, so a zero is a present value.
  const json full = {
      {"name", "Ada"},
      {"currentRole", "Gameplay Programmer"},
      {"email", "ada@example.org"},
      {"location", "Montréal"},
      {"summary", "Ships combat systems."},
      {"technicalSkills", {"C++"}},
      {"yearsExperience", 0},
      {"gamingExperience", {{"specializations", {"gameplay-programming"}}}},
      {"careerGoals", {{"remotePreference", "hybrid"}}},
      {"github", "https://github.invalid/ada"},
  };
  const Case cases[] = {
      {"not a record", json::array(), 0.0},
      {"default profile", {{"id", "default"}, {"name", ""}, {"gamingExperience", json::object()}}, 0.0},
      {"after setup: name and role", {{"name", "Ada"}, {"currentRole", "Designer"}}, 0.2},
      {"blank texts do not count", {{"name", "   "}, {"email", "\t"}, {"technicalSkills", {" "}}}, 0.0},
      {"soft skills count as skills", {{"softSkills", {"Mentoring"}}}, 0.1},
      {"not willing to relocate says nothing", {{"careerGoals", {{"willingToRelocate", false}}}}, 0.0},
      {"salary range needs both ends", {{"careerGoals", {{"salaryRange", {{"min", 50000}}}}}}, 0.0},
      {"a shipped title is gaming experience", {{"gamingExperience", {{"shippedTitles", {{{"name", "X"}}}}}}}, 0.1},
      {"everything", full, 1.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(profile_completeness(c.profile), c.expected) << c.name;
}

TEST(Completeness, SixItemsReachTheCompleteThreshold) {
  const json profile = {{"name", "Ada"},        {"currentRole", "Artist"}, {"email", "a@b.invalid"},
                        {"location", "Lyon"},    {"summary", "3D art."},   {"technicalSkills", {"Blender"}}};
  // Six of ten items give 0.6, which must be reached, and stay below 0.7.
  EXPECT_GE(profile_completeness(profile), 0.6);
  EXPECT_LT(profile_completeness(profile), 0.7);
}

}  // namespace
}  // namespace tully::domain
