// The exported document reads like the preview the user just saw: the stack's heading table and the client's
// résumé preview catalogue hold the same texts in every locale.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "domain/resumes/document.hpp"
#include "util/text.hpp"

namespace tully::domain {
namespace {

using nlohmann::json;

json preview_catalogue(const std::string& language) {
  // The client package sits beside the stack's: packages/stack/tests/fixtures → packages/client/app/locales.
  std::ifstream file(std::string(TULLY_STACK_TEST_FIXTURES) + "/../../../client/app/locales/" + language +
                     "/resumePreview.json");
  EXPECT_TRUE(file.good()) << language;
  return json::parse(file, nullptr, false);
}

// "GPA: {gpa}", "Moyenne : {gpa}" → the label alone.
std::string label_of(std::string pattern) {
  pattern = pattern.substr(0, pattern.find("{gpa}"));
  pattern = trim(pattern);
  if (!pattern.empty() && pattern.back() == ':') pattern.pop_back();
  return trim(pattern);
}

TEST(ResumeTexts, TheHeadingTableEqualsTheClientsPreviewCatalogueInEveryLocale) {
  for (const std::string language : {"en-US", "es-ES", "fr-FR", "ja-JP"}) {
    SCOPED_TRACE(language);
    const json c = preview_catalogue(language);
    ASSERT_TRUE(c.is_object());
    const ResumeTexts& t = resume_texts(language);
    const std::pair<std::string_view, json> pairs[] = {
        {t.summary, c["sections"]["summary"]},       {t.experience, c["sections"]["experience"]},
        {t.education, c["sections"]["education"]},   {t.skills, c["sections"]["skills"]},
        {t.projects, c["sections"]["projects"]},     {t.gaming, c["sections"]["gaming"]},
        {t.present, c["present"]},                   {t.your_name, c["yourName"]},
        {t.target_roles, c["targetRoles"]},          {t.preferred_genres, c["preferredGenres"]},
        {t.key_achievements, c["keyAchievements"]},  {t.linkedin, c["links"]["linkedIn"]},
        {t.github, c["links"]["github"]},            {t.website, c["links"]["website"]},
    };
    for (const auto& [stack_text, client_text] : pairs) EXPECT_EQ(json(stack_text), client_text);
    EXPECT_EQ(std::string(t.gpa), label_of(c.value("gpa", "")));
  }
}

}  // namespace
}  // namespace tully::domain
