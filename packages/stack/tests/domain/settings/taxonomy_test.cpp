/*
 * Tests the built-in job taxonomy and its normalization and validation. Keyword and studio-rule
 * ids are built from a category or studio type, a running number that restarts in each category,
 * and a slug of the label. normalize_job_taxonomy fills in missing members and keeps the built-in
 * list when a list is absent. validate_job_taxonomy reports each bad field by its path.
 */
#include "domain/settings/taxonomy.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace tully::domain {
namespace {

TEST(DefaultTaxonomy, Holds112KeywordsAnd68StudioRulesWithUniqueIds) {
  json taxonomy = default_job_taxonomy();
  ASSERT_EQ(taxonomy["keywords"].size(), 112u);
  ASSERT_EQ(taxonomy["studioRules"].size(), 68u);

  std::map<std::string, int> per_category;
  // One set holds both keyword and rule ids, so the check below proves uniqueness across the two
  // lists together.
  std::set<std::string> ids;
  for (const auto& keyword : taxonomy["keywords"]) {
    ++per_category[keyword["category"].get<std::string>()];
    ids.insert(keyword["id"].get<std::string>());
    EXPECT_EQ(keyword["enabled"], true);
    EXPECT_TRUE(keyword["synonyms"].empty());
  }
  EXPECT_EQ(per_category, (std::map<std::string, int>{{"remote-location", 4},
                                                      {"hybrid-location", 1},
                                                      {"requirement", 16},
                                                      {"technology", 25},
                                                      {"genre", 12},
                                                      {"platform", 10},
                                                      {"role", 44}}));
  std::map<std::string, int> per_type;
  for (const auto& rule : taxonomy["studioRules"]) {
    ++per_type[rule["studioType"].get<std::string>()];
    ids.insert(rule["id"].get<std::string>());
  }
  EXPECT_EQ(per_type,
            (std::map<std::string, int>{{"AAA", 47}, {"Mobile", 10}, {"VR/AR", 2}, {"Platform", 6}, {"Esports", 3}}));
  EXPECT_EQ(ids.size(), 112u + 68u);
}

TEST(DefaultTaxonomy, BuildsIdsFromCategoryRunningNumberAndSlug) {
  struct Case {
    std::size_t index;
    const char* id;
    int sort_order;
  };
  json keywords = default_job_taxonomy()["keywords"];
  // The running number restarts in each category. Index 5 is requirement:0 because 4 remote and 1
  // hybrid keywords come first. technology starts at 5 + 16 = 21, so index 27 is technology:6.
  // role starts at 21 + 25 + 12 + 10 = 68, so index 111 is role:43.
  for (const Case& c :
       {Case{0, "remote-location:0:remote", 0}, Case{1, "remote-location:1:work-from-home", 1},
        Case{5, "requirement:0:c++", 0}, Case{6, "requirement:1:c#", 1}, Case{17, "requirement:12:ui/ux", 12},
        Case{27, "technology:6:3ds-max", 6}, Case{111, "role:43:project-manager", 43}}) {
    EXPECT_EQ(keywords[c.index]["id"], c.id);
    EXPECT_EQ(keywords[c.index]["sortOrder"], c.sort_order);
  }
  json rules = default_job_taxonomy()["studioRules"];
  EXPECT_EQ(rules[0]["id"], "AAA:0:riot");
  EXPECT_EQ(rules[3]["id"], "AAA:3:electronic-arts");
  EXPECT_EQ(rules[40]["id"], "AAA:40:take-two");
  // With 47 AAA and 10 Mobile rules before it, index 57 is the first VR/AR rule. The 3 Esports
  // rules close the list at 65 to 67.
  EXPECT_EQ(rules[57]["id"], "VR/AR:0:meta");
  EXPECT_EQ(rules[67]["id"], "Esports:2:hitmarker");
}

TEST(TaxonomyIds, KeepOnlyTheAllowedCharacters) {
  // Each whitespace character becomes '-' with no trimming, giving the leading "--". Dots and
  // parentheses are dropped, letters are lowercased, and '+' is kept in keyword ids.
  EXPECT_EQ(keyword_id("technology", 3, "  Node.js (LTS)\tC++ "), "technology:3:--nodejs-lts-c++-");
  // Studio-rule slugs drop the 'Ü', '#' and '+' while the studio type keeps its case.
  EXPECT_EQ(studio_rule_id("Indie", 2, "Ünder #1 Games+"), "Indie:2:nder-1-games");
}

TEST(TaxonomyNormalization, FillsDefaultsAndKeepsMissingListsBuiltIn) {
  // The string entry is dropped, leaving two keywords. The first, with no id, becomes keyword-0,
  // and its unknown category becomes technology. In the second, only the non-blank string synonym
  // survives.
  json read = normalize_job_taxonomy(
      json{{"keywords",
            json::array({json{{"label", "Rust"}, {"category", "nope"}}, "not a record",
                         json{{"id", "k"}, {"sortOrder", 9}, {"synonyms", {"rs", 3, " "}}, {"enabled", false}}})}});
  ASSERT_EQ(read["keywords"].size(), 2u);
  EXPECT_EQ(read["keywords"][0], (json{{"id", "keyword-0"},
                                       {"category", "technology"},
                                       {"label", "Rust"},
                                       {"synonyms", json::array()},
                                       {"sortOrder", 0},
                                       {"enabled", true}}));
  EXPECT_EQ(read["keywords"][1]["id"], "k");
  EXPECT_EQ(read["keywords"][1]["sortOrder"], 9);
  EXPECT_EQ(read["keywords"][1]["synonyms"], json({"rs"}));
  EXPECT_EQ(read["keywords"][1]["enabled"], false);
  EXPECT_EQ(read["studioRules"].size(), 68u);  // missing list: the built-in rules

  json rules = normalize_job_taxonomy(
      json{{"keywords", json::array()}, {"studioRules", json::array({json{{"keyword", "acme"}}})}});
  // An empty list is kept as given, while a missing list falls back to the built-in one.
  EXPECT_TRUE(rules["keywords"].empty());  // an empty list is a choice, not a missing list
  EXPECT_EQ(rules["studioRules"][0]["id"], "studio-rule-0");
  EXPECT_EQ(rules["studioRules"][0]["studioType"], "Indie");
}

// The first keyword omits synonyms and enabled yet raises no error, so those members are optional.
// Each bad field of the second keyword is reported on its own, including the empty synonym at [1].
TEST(TaxonomyValidation, ReportsEachBadFieldWithItsPath) {
  json body = {
      {"keywords", json::array({json{{"id", "a"}, {"label", "A"}, {"category", "technology"}, {"sortOrder", 0}},
                                json{{"id", " "},
                                     {"label", "B"},
                                     {"category", "food"},
                                     {"sortOrder", -1},
                                     {"synonyms", {"ok", ""}},
                                     {"enabled", "yes"}}})},
      {"studioRules", json::array({json{{"id", "r"}, {"keyword", "acme"}, {"studioType", "AA"}, {"sortOrder", 1.5}}})},
  };
  std::set<std::string> fields;
  for (const auto& error : validate_job_taxonomy(body)) fields.insert(error.field);
  EXPECT_EQ(fields, (std::set<std::string>{"keywords[1].id", "keywords[1].category", "keywords[1].sortOrder",
                                           "keywords[1].synonyms[1]", "keywords[1].enabled",
                                           "studioRules[0].studioType", "studioRules[0].sortOrder"}));

  EXPECT_TRUE(validate_job_taxonomy(default_job_taxonomy()).empty());
  // A body without studioRules gives exactly one error, on that member.
  auto missing = validate_job_taxonomy(json{{"keywords", json::array()}});
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].field, "studioRules");
  EXPECT_FALSE(validate_job_taxonomy(json::array()).empty());
}

}  // namespace
}  // namespace tully::domain
