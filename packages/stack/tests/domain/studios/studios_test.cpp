/*
 * Tests the studio directory: the name key that matches spellings of one company, the bundled seed
 * and its agreement with the default studio rules, and upsert_discovered_studio and
 * apply_studio_seed against a temporary database. Scraped data only adds a studio, fills its
 * blanks or merges its lists; it never overwrites what a user or the seed set. The seed records
 * the version it applied, so a second run adds nothing. A later version neither restores deleted
 * seeded studios nor replaces edited fields.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "domain/gamification/test_support.hpp"
#include "domain/jobs/classify.hpp"
#include "domain/settings/taxonomy.hpp"
#include "domain/studios/seed.hpp"
#include "domain/studios/store.hpp"

namespace tully::domain {
namespace {

using nlohmann::json;

TEST(StudioNameKey, FoldsCaseAndCorporateSuffixesOnly) {
  // Case is folded, punctuation and hyphens become single spaces, and a trailing corporate suffix
  // such as Inc, Ltd, Oy or Company is dropped. A suffix that is the whole name stays (Inc gives
  // inc). The GmbH & Co. KG name keeps every word, since KG is not folded. A name made only of
  // punctuation yields an empty key.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Northwind Games, Inc.", "northwind games"},
      {"NORTHWIND GAMES LTD", "northwind games"},
      {"Supercell Oy", "supercell"},
      {"  Blue-Harbor  GmbH & Co. KG", "blue harbor gmbh co kg"},
      {"Take-Two Interactive", "take two interactive"},
      {"Inc", "inc"},
      {"The Pokémon Company", "the pokémon"},
      {"...", ""},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(studio_name_key(name), key) << name;
}

// The seed names each company of the default studio rules once, with that rule's type; two spellings of a company
// (or a company and its product) are one studio; job portals are no studio. Independents bring the Indie type.
TEST(StudioSeedFile, CoversEveryStudioRuleCompanyOnceWithItsTypeAndCheckedFields) {
  const json document = json::parse(studio_seed_json());
  const StudioSeed& seed = studio_seed();
  // The sizes match only if every document entry passed the same checks as a created studio, so
  // none was dropped while loading.
  ASSERT_EQ(seed.studios.size(), document["studios"].size()) << "every entry passes the create checks";

  std::map<std::string, std::string> rule_types;  // keyword → type of its first rule
  const json taxonomy = normalize_job_taxonomy(default_job_taxonomy());
  for (const auto& rule : taxonomy["studioRules"])
    rule_types.emplace(rule["keyword"], rule["studioType"]);
  // Keywords the seed leaves out, such as hitmarker. Each rule keyword must be either seeded or
  // listed here.
  const json skipped = document["skippedKeywords"];
  EXPECT_TRUE(skipped.contains("hitmarker"));

  std::set<std::string> ids, names, covered, types;
  for (std::size_t i = 0; i < seed.studios.size(); ++i) {
    const Studio& studio = seed.studios[i];
    EXPECT_TRUE(ids.insert(studio.id).second) << studio.id;
    // Name keys are unique, so no two entries are spellings of one company.
    EXPECT_TRUE(names.insert(studio_name_key(studio.name)).second) << studio.name;
    EXPECT_EQ(studio.origin, "seed");
    EXPECT_EQ(studio.category, studio.type) << studio.name;
    EXPECT_TRUE(normalized_culture(studio.culture) == normalized_culture(json()) && studio.interview_style.empty() &&
                studio.benefits.empty() && !studio.remote_work.has_value())
        << studio.name << ": culture, interview style, benefits and remote policy are left to the scraper";
    types.insert(studio.type);
    // Keywords are read from the raw document, indexed in step with seed.studios. This works
    // because the sizes were checked equal and the entries keep their order.
    for (const auto& keyword : document["studios"][i]["keywords"]) {
      ASSERT_TRUE(rule_types.contains(keyword)) << keyword;
      EXPECT_TRUE(covered.insert(keyword).second) << keyword << " seeded twice";
    }
    if (!document["studios"][i]["keywords"].empty()) {
      // A studio's type comes from the rule of its first keyword. Entries with no keywords are
      // exempt from this check.
      EXPECT_EQ(studio.type, rule_types[document["studios"][i]["keywords"][0]]) << studio.name;
    }
  }
  for (const auto& [keyword, type] : rule_types)
    EXPECT_TRUE(covered.contains(keyword) != skipped.contains(keyword)) << keyword;
  EXPECT_EQ(types, (std::set<std::string>{"AAA", "Indie", "Mobile", "VR/AR", "Platform", "Esports"}));
}

class DiscoveredStudios : public ::testing::Test {
 protected:
  testing::TempDatabase temp;
  store::Database& db = temp.db();
  Classifier classifier{normalize_job_taxonomy(default_job_taxonomy())};

  // Reads the studio inside a read transaction and dereferences the result, so it is only called
  // with ids that exist.
  Studio stored(const std::string& id) { return *db.read([&] { return find_studio(db, id); }); }
};

TEST_F(DiscoveredStudios, ANewCompanyIsAddedTypedByTheStudioRules) {
  // Spaces around the name are trimmed, a logo that is not http(s) is dropped, and duplicate and
  // blank technologies are removed. remote = false is not stored. The studio rules type the Oy
  // name as Mobile.
  const auto supercell = upsert_discovered_studio(
      db, {.name = " Supercell Oy ", .website = "https://supercell.example", .logo = "javascript:alert(1)",
           .technologies = {"Unity", "Unity", " "}, .remote = false},
      classifier);
  ASSERT_TRUE(supercell && supercell->added);
  const Studio added = stored(supercell->id);
  EXPECT_EQ(added.name, "Supercell Oy");
  EXPECT_EQ(added.type, "Mobile");
  EXPECT_EQ(added.category, "Mobile");
  EXPECT_EQ(added.origin, "scraped");
  EXPECT_EQ(added.logo, "") << "only http(s) addresses are kept";
  EXPECT_EQ(added.technologies, std::vector<std::string>{"Unity"});
  EXPECT_FALSE(added.remote_work) << "a scrape never says a studio is not remote";

  const auto unknown = upsert_discovered_studio(db, {.name = "Quillfeather Interactive"}, classifier);
  ASSERT_TRUE(unknown && unknown->added);
  EXPECT_EQ(stored(unknown->id).type, "") << "no rule: blank, not Unknown";

  // A blank name, a dots-only name with an empty key and a 201-character name are each refused.
  // The count therefore stays at the two studios added above.
  for (const std::string& name : {std::string("   "), std::string("..."), std::string(201, 'n')})
    EXPECT_FALSE(upsert_discovered_studio(db, {.name = name}, classifier)) << name;
  EXPECT_EQ(db.read([&] { return studio_count(db); }), 2);
}

TEST_F(DiscoveredStudios, AKnownStudioGetsBlanksFilledAndListsMergedButNothingOverwritten) {
  Studio user = create_studio(db, {{"name", "Northwind Games"},
                                   {"website", "https://northwind.example"},
                                   {"type", "Indie"},
                                   {"technologies", {"C++"}},
                                   {"remoteWork", true}});
  // The upper-case name with LTD matches the user's studio by name key. The user's website is
  // kept, careers URL and location fill blanks, C++ is not repeated in the merged technologies,
  // and remote stays true.
  const auto same = upsert_discovered_studio(db,
                                             {.name = "NORTHWIND GAMES, LTD.",
                                              .website = "https://elsewhere.example",
                                              .careers_url = "https://northwind.example/jobs",
                                              .location = "Oslo",
                                              .technologies = {"C++", "Unreal Engine"},
                                              .common_roles = {"Gameplay Programmer"},
                                              .remote = false},
                                             classifier);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->id, user.id);
  EXPECT_FALSE(same->added);
  EXPECT_TRUE(same->updated);
  const Studio merged = stored(user.id);
  EXPECT_EQ(merged.name, "Northwind Games");
  EXPECT_EQ(merged.website, "https://northwind.example");
  EXPECT_EQ(merged.careers_url, "https://northwind.example/jobs");
  EXPECT_EQ(merged.location, "Oslo");
  EXPECT_EQ(merged.type, "Indie");
  EXPECT_EQ(merged.technologies, (std::vector<std::string>{"C++", "Unreal Engine"}));
  EXPECT_EQ(merged.common_roles, std::vector<std::string>{"Gameplay Programmer"});
  EXPECT_EQ(merged.remote_work, true) << "never set to false";
  EXPECT_EQ(merged.origin, "user");

  // A repeat that brings only known data reports no update and leaves updated_at as it was.
  const auto again = upsert_discovered_studio(db, {.name = "Northwind Games", .technologies = {"C++"}}, classifier);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->updated) << "nothing new";
  EXPECT_EQ(stored(user.id).updated_at, merged.updated_at);

  // A studio without a remote policy gets one only from a remote posting.
  Studio quiet = create_studio(db, {{"name", "Blue Harbor"}});
  // A non-remote posting leaves the policy unset; a remote one afterwards sets it to true.
  upsert_discovered_studio(db, {.name = "Blue Harbor", .remote = false}, classifier);
  EXPECT_FALSE(stored(quiet.id).remote_work);
  upsert_discovered_studio(db, {.name = "Blue Harbor", .remote = true}, classifier);
  EXPECT_EQ(stored(quiet.id).remote_work, true);
}

TEST_F(DiscoveredStudios, TheSeedFillsOnlyBlanksOfAStudioAlreadyKnownByName) {
  const Studio& riot = studio_seed().studios.front();
  // The first seed entry's name plus Inc is stored first from a scrape. The seed then matches it
  // by name key, adds every other entry (size − 1), and fills its empty website while keeping
  // Dublin.
  const auto scraped = upsert_discovered_studio(db, {.name = riot.name + " Inc", .location = "Dublin"}, classifier);
  ASSERT_TRUE(scraped);
  const int added = apply_studio_seed(db);
  EXPECT_EQ(added, static_cast<int>(studio_seed().studios.size()) - 1);
  const Studio merged = stored(scraped->id);
  EXPECT_EQ(merged.location, "Dublin");
  EXPECT_EQ(merged.website, riot.website);
  EXPECT_EQ(apply_studio_seed(db), 0) << "applied once";
}

TEST_F(DiscoveredStudios, ANewSeedVersionNeverBringsBackADeletedSeededStudioNorOverwritesAnEdit) {
  // A first application on an empty database adds every seed entry.
  ASSERT_EQ(apply_studio_seed(db), static_cast<int>(studio_seed().studios.size()));
  const Studio& removed = studio_seed().studios.front();
  const Studio& edited = studio_seed().studios.back();
  delete_studio(db, removed.id);
  update_studio(db, edited.id, {{"description", "My own notes"}, {"website", nullptr}});
  db.exec("DELETE FROM studio_seed_versions");  // as if a newer seed shipped

  // With the version record gone, the seed runs again yet adds nothing. The deleted entry stays
  // deleted and the edited description stays. Only the website nulled by the edit is filled again
  // from the seed.
  EXPECT_EQ(apply_studio_seed(db), 0);
  EXPECT_FALSE(db.read([&] { return find_studio(db, removed.id); }));
  EXPECT_EQ(stored(edited.id).description, "My own notes");
  EXPECT_EQ(stored(edited.id).website, edited.website) << "a blank is filled again";
  EXPECT_EQ(db.read([&] { return studio_count(db); }), static_cast<std::int64_t>(studio_seed().studios.size()) - 1);
}

}  // namespace
}  // namespace tully::domain
