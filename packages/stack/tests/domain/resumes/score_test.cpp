/*
 * Checks résumé scoring one rule at a time and as a whole. Each record goes through
 * read_resume_content, which must report no field errors. The content is then passed to
 * score_resume along with a language, a page count and optional job keywords. The first test picks
 * one rule by id and checks its points and measured flag. The second checks the total score, the
 * suggestions, the keyword lists and the band thresholds of score_band.
 */
#include <gtest/gtest.h>

#include "domain/resumes/record.hpp"
#include "domain/resumes/score.hpp"

namespace tully::domain {
namespace {

using nlohmann::json;

// Gives exact word counts for the length cases; words(600) is 600 copies of "word ", trailing
// space included.
std::string words(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "word ";
  return text;
}

// The streamed message is only evaluated when the expectation fails, so errors.front() is never
// called on an empty list.
json content_of(const json& record) {
  FieldErrors errors;
  json content = read_resume_content(record, errors);
  EXPECT_TRUE(errors.empty()) << errors.front().field << ": " << errors.front().message;
  return content;
}

// Each line becomes a "• " bullet ending in a newline, all inside one job's description. The
// result is a whole record, so callers take ["experience"] to merge it into a larger one.
json experience(std::vector<std::string> lines) {
  std::string description;
  for (const auto& l : lines) description += "• " + l + "\n";
  return {{"experience", {{{"title", "Programmer"}, {"company", "Studio"}, {"startDate", "2020"}, {"description", description}}}}};
}

// Throws rather than returning a dummy, so a rule id the score does not contain fails the case
// instead of reading garbage.
const ScoreRule& rule_of(const ResumeScore& score, const std::string& id) {
  for (const auto& r : score.rules)
    if (r.id == id) return r;
  throw std::runtime_error("no rule " + id);
}

TEST(ResumeScore, EachRuleOnASmallResume) {
  struct Case {
    const char* what;
    std::string rule;
    json record;
    std::string language = "en-US";
    int pages = 1;
    // std::nullopt means no job was given; the "no job" case expects the keywords rule to be
    // unmeasured and worth 0.
    std::optional<std::vector<std::string>> keywords;
    // Compared with EXPECT_DOUBLE_EQ, so fractional results such as 10.7 must match exactly.
    double points;
    bool measured = true;
  };
  const json full_contact = {{"personalInfo", {{"name", "Sam"}, {"email", "sam@example.com"}, {"phone", "+1 (555) 123-4567"},
                                               {"location", "Lyon"}, {"linkedIn", "linkedin.com/in/sam"}}}};
  const json poor_contact = {{"personalInfo", {{"name", "Sam"}, {"email", "sam@"}, {"phone", "12"},
                                               {"github", "javascript:alert(1)"}}}};
  const json all_sections = {{"summary", "s"}, {"skills", {{"soft", {"Mentoring"}}}},
                             {"education", {{{"degree", "BA"}, {"school", "U"}, {"year", "2019"}}}},
                             {"experience", experience({"Built it"})["experience"]}};
  // The "1,800 words" case splits 900 + 900 words between the summary and a project, so the count
  // spans sections. The Japanese verb case expects 0 points with measured false, unlike "no
  // figures", which is measured at 0.
  const std::vector<Case> cases = {
      {"four sections", "sections", all_sections, "en-US", 1, std::nullopt, 20},
      {"a summary alone", "sections", {{"summary", "s"}}, "en-US", 1, std::nullopt, 5},
      {"every contact item", "contact", full_contact, "en-US", 1, std::nullopt, 15},
      {"a name only, an unsafe link", "contact", poor_contact, "en-US", 1, std::nullopt, 3},
      {"600 words on one page", "length", {{"summary", words(600)}}, "en-US", 1, std::nullopt, 15},
      {"150 words", "length", {{"summary", words(150)}}, "en-US", 1, std::nullopt, 10},
      {"600 words on four pages", "length", {{"summary", words(600)}}, "en-US", 4, std::nullopt, 10},
      {"1,800 words", "length", {{"summary", words(900)}, {"projects", {{{"title", "P"}, {"description", words(900)}}}}},
       "en-US", 2, std::nullopt, 5},
      {"half the lines with a verb", "actionVerbs", experience({"Built the tools", "Was responsible for QA"}),
       "en-US", 1, std::nullopt, 10.7},
      {"French verbs", "actionVerbs", experience({"Développé le moteur", "Livré trois jeux"}), "fr-FR", 1,
       std::nullopt, 15},
      {"no verb list for Japanese", "actionVerbs", experience({"Built it"}), "ja-JP", 1, std::nullopt, 0, false},
      {"half the lines with figures", "quantifiedResults", experience({"Cut load times by 40%", "Built tools"}),
       "en-US", 1, std::nullopt, 15},
      {"no figures", "quantifiedResults", experience({"Built tools"}), "en-US", 1, std::nullopt, 0},
      {"half the job's keywords", "keywords", {{"skills", {{"technical", {"C++", "Unreal Engine"}}}}}, "en-US", 1,
       std::vector<std::string>{"c++", "Unreal", "Houdini", "Perforce"}, 10},
      {"keywords are whole words of the texts, never member names", "keywords",
       {{"experience", {{{"title", "Gameplay Programmer"}, {"company", "Goodgame"}, {"startDate", "2020"}}}}},
       "en-US", 1, std::vector<std::string>{"title", "Go", "gameplay programmer", "company"}, 5},
      {"no job", "keywords", {{"summary", "s"}}, "en-US", 1, std::nullopt, 0, false},
  };
  for (const auto& c : cases) {
    const json content = content_of(c.record);
    const ResumeScore score = score_resume({content, c.language, c.pages, c.keywords});
    const ScoreRule& r = rule_of(score, c.rule);
    // r.detail is printed so a failing case shows the scorer's own explanation.
    EXPECT_DOUBLE_EQ(r.points, c.points) << c.what << ": " << r.detail;
    EXPECT_EQ(r.measured, c.measured) << c.what;
  }
}

// The record is built to earn every measured rule in full, so the total isolates the effect of
// adding a job's keywords.
TEST(ResumeScore, TheScoreCountsOnlyMeasuredRulesAndNamesItsBand) {
  json record = {{"personalInfo", {{"name", "Sam"}, {"email", "sam@example.com"}, {"phone", "+1 555 123 4567"},
                                   {"location", "Lyon"}, {"github", "https://github.com/sam"}}},
                 {"summary", words(400)},
                 {"skills", {{"technical", {"C++"}}}},
                 {"education", {{{"degree", "BA"}, {"school", "U"}, {"year", "2019"}}}}};
  record["experience"] = experience({"Shipped 3 titles", "Cut crashes by 80%"})["experience"];
  const json content = content_of(record);
  const ResumeScore full = score_resume({content, "en-US", 1, std::nullopt});
  // Without keywords the keywords rule is unmeasured, and the total still reaches 100.
  EXPECT_EQ(full.score, 100) << "keywords are not measured without a job; " << score_rules_json(full).dump();
  EXPECT_EQ(full.band, "pass");
  EXPECT_TRUE(full.suggestions.empty());
  // Scoring the same input twice must give the same total.
  EXPECT_EQ(score_resume({content, "en-US", 1, std::nullopt}).score, full.score) << "the same answer every time";

  const ResumeScore with_job = score_resume({content, "en-US", 1, std::vector<std::string>{"Houdini"}});
  EXPECT_EQ(with_job.score, 80);  // 80 of 100
  EXPECT_EQ(with_job.band, "pass");
  // The one missing job keyword becomes both a suggestion and an entry in keywords_missing.
  EXPECT_EQ(with_job.suggestions, std::vector<std::string>{"Keywords: 0 of 1 job keywords found."});
  EXPECT_EQ(with_job.keywords_missing, std::vector<std::string>{"Houdini"});
  EXPECT_TRUE(with_job.keywords_found.empty());
  // Pins each band edge: 80 is pass, 79 and 60 are warning, 59 is developing.
  for (const auto& [score, band] : {std::pair{80, "pass"}, std::pair{79, "warning"}, std::pair{60, "warning"},
                                    std::pair{59, "developing"}})
    EXPECT_EQ(score_band(score), band) << score;
}

}  // namespace
}  // namespace tully::domain
