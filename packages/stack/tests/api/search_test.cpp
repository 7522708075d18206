/*
 * Drives the workspace search index end to end: the fixture writes four documents straight into
 * the stack's database with index_upsert, and each test reads them back through the HTTP search
 * and autocomplete routes or through index_search directly. Results are compared as "type/id"
 * strings, so one assertion checks both which documents matched and the order they were returned
 * in. The tests cover ranking, query parsing, updates and removals, a write rolled back inside a
 * transaction, and autocomplete suggestions drawn from indexed records and the job taxonomy.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain/search/search_index.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

class Search : public ::testing::Test {
 protected:
  // Each test gets a fresh KeyedStack, so these four upserts are the whole index it starts from;
  // writing through the database service puts them in the index without going through any
  // record-creation route.
  void SetUp() override {
    auto& db = stack.running.stack->services().db;
    domain::index_upsert(db, {"jobs", "job-1", "Gameplay Programmer", "Northwind Games", "Unreal Engine 5 and C++"});
    domain::index_upsert(db, {"jobs", "job-2", "Tools Engineer", "Gameworks", "Pipeline tools in Python"});
    domain::index_upsert(db, {"studios", "studio-1", "Northwind Games", "AAA", "Open-world action games"});
    domain::index_upsert(db, {"resumes", "resume-1", "My résumé", "Gameplay", "Shipped three titles"});
  }
  KeyedStack stack{"tully-search"};
};

// Flattens a results array into "type/id" strings in the order the server returned them, so
// comparing against a vector also checks ranking; at() throws if a hit lacks either field.
std::vector<std::string> ids(const nlohmann::json& results) {
  std::vector<std::string> list;
  for (const auto& hit : results) list.push_back(hit.at("type").get<std::string>() + "/" + hit.at("id").get<std::string>());
  return list;
}

TEST_F(Search, RanksTitleMatchesFirstAndReturnsTheDocumentFields) {
  auto result = stack.client.get("/api/search?q=northwind");
  ASSERT_EQ(result.status, 200);
  auto results = result.json().at("results");
  // The query word is the studio's title but only the job's subtitle, so the studio must rank
  // first.
  ASSERT_EQ(ids(results), (std::vector<std::string>{"studios/studio-1", "jobs/job-1"}));
  EXPECT_EQ(results[1].at("title"), "Gameplay Programmer");
  EXPECT_EQ(results[1].at("subtitle"), "Northwind Games");
  EXPECT_EQ(results[1].at("snippet"), "Unreal Engine 5 and C++");
  // Relevance is compared rather than pinned, so only the ordering is under test.
  EXPECT_GT(results[0].at("relevance").get<double>(), results[1].at("relevance").get<double>());
}

TEST_F(Search, MatchesWordsAndPrefixesButNeverQuerySyntax) {
  struct Case {
    std::string query;
    std::vector<std::string> expected;
  };
  // Queries are written URL-encoded: %20 is a space, %3A a colon and %22 a double quote, so the
  // text reaching the server is, for instance, "title:tools".
  const Case cases[] = {
      {"gameplay%20prog", {"jobs/job-1"}},  // every word, the last as a prefix
      {"resume", {"resumes/resume-1"}},     // diacritics folded
      {"a", {}},                            // under two characters
      {"%20%20", {}},
      {"title%3Atools", {}},  // "title:" is a word to find, not a column filter
      {"%22unterminated", {}},
      {"NEAR(tools%20python)", {}},
      {"tools%20python", {"jobs/job-2"}},
      {"tools%20OR%20northwind", {}},  // OR is a word here, and no document has it
      {"*", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto result = stack.client.get("/api/search?q=" + c.query);
    ASSERT_EQ(result.status, 200);
    EXPECT_EQ(ids(result.json().at("results")), c.expected);
  }
  // A limit of zero is refused with 422 rather than treated as an empty page.
  EXPECT_EQ(stack.client.get("/api/search?q=game&limit=0").status, 422);
}

TEST_F(Search, FollowsUpdatesAndRemovals) {
  auto& db = stack.running.stack->services().db;
  // Upserting the same type and id replaces the earlier document, so its old words stop matching.
  domain::index_upsert(db, {"jobs", "job-2", "Build Engineer", "Gameworks", "CI"});
  EXPECT_EQ(ids(stack.client.get("/api/search?q=tools").json().at("results")), std::vector<std::string>{});
  EXPECT_EQ(ids(stack.client.get("/api/search?q=build").json().at("results")), std::vector<std::string>{"jobs/job-2"});
  domain::index_remove(db, "jobs", "job-2");
  EXPECT_TRUE(stack.client.get("/api/search?q=build").json().at("results").empty());
}

// Answers are reused while nothing changed; a search made inside a transaction that then rolls back must not leave
// the undone document behind in later answers.
TEST_F(Search, ARolledBackWriteLeavesNoTraceInLaterAnswers) {
  auto& db = stack.running.stack->services().db;
  // This empty answer for "build" is the one that must come back after the rollback.
  EXPECT_TRUE(domain::index_search(db, "build").empty());
  EXPECT_THROW(db.transaction([&] {
    domain::index_upsert(db, {"jobs", "job-3", "Build Engineer", "Gameworks", "CI"});
    // Inside the transaction the uncommitted document is already visible to the search.
    EXPECT_EQ(domain::index_search(db, "build").size(), 1u);
    // Throwing makes db.transaction roll back and rethrow, which EXPECT_THROW requires.
    throw std::runtime_error("undone");
  }),
               std::runtime_error);
  EXPECT_TRUE(domain::index_search(db, "build").empty());
  // Checked over HTTP as well as directly, so both paths must see the rolled-back state.
  EXPECT_TRUE(stack.client.get("/api/search?q=build").json().at("results").empty());
}

TEST_F(Search, AutocompleteSuggestsDistinctTitlesByPrefix) {
  auto result = stack.client.get("/api/search/autocomplete?prefix=gam");
  ASSERT_EQ(result.status, 200);
  ASSERT_TRUE(result.json().is_array());
  std::vector<std::string> texts;
  bool keywords_started = false;
  for (const auto& suggestion : result.json()) {
    // Workspace records first, then the default taxonomy's keywords ("Game Design", …).
    if (suggestion.at("type") == "keyword") {
      keywords_started = true;
      continue;
    }
    EXPECT_FALSE(keywords_started) << "a workspace record after a taxonomy keyword";
    texts.push_back(suggestion.at("text"));
  }
  // Each distinct text once: the résumé's subtitle "Gameplay" is its own suggestion.
  EXPECT_THAT(texts, ::testing::UnorderedElementsAre("Gameplay Programmer", "Gameworks", "Northwind Games", "Gameplay"));
  // A prefix nothing starts with gives an empty list, and a one-character prefix gives none at
  // all, just as a one-letter search finds nothing.
  EXPECT_TRUE(stack.client.get("/api/search/autocomplete?prefix=zzz").json().empty());
  EXPECT_TRUE(stack.client.get("/api/search/autocomplete?prefix=g").json().empty());
}

TEST_F(Search, AutocompleteAlsoOffersTaxonomyKeywords) {
  // This taxonomy replaces the default one, so only its two keywords can be offered, and the
  // second of them is disabled.
  nlohmann::json taxonomy = nlohmann::json::parse(R"({
    "keywords": [{"id": "kw-1", "category": "technology", "label": "Godot", "synonyms": ["GDScript"],
                  "sortOrder": 0, "enabled": true},
                 {"id": "kw-2", "category": "technology", "label": "Gobo", "synonyms": [], "sortOrder": 1,
                  "enabled": false}],
    "studioRules": []
  })");
  ASSERT_EQ(stack.client.put("/api/settings/job-taxonomy", taxonomy).status, 200);
  auto list = stack.client.get("/api/search/autocomplete?prefix=go").json();
  // Only the enabled keyword appears and no indexed record starts with this prefix, so the list
  // holds exactly one suggestion.
  EXPECT_EQ(list, (nlohmann::json{{{"text", "Godot"}, {"type", "keyword"}}}));
  // Synonyms are matched too, and the suggestion text is the synonym itself, not its keyword's
  // label.
  EXPECT_EQ(stack.client.get("/api/search/autocomplete?prefix=gds").json().at(0).at("text"), "GDScript");
}

}  // namespace
}  // namespace tully::testing
