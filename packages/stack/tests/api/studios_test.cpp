/*
 * Exercises the studio HTTP API end to end against a running test stack: create, read, update and
 * delete, refused bodies, list ordering and filters, the seeded studio directory across restarts
 * and backup import, analytics and workspace search. Small helpers wrap the client: create posts a
 * body and returns the new id, list and names read the collection in the order sent, and restart
 * replaces the stack process over the same data folder with the seed turned on. Each test builds
 * its own KeyedStack under its own name. Within a test the calls run in order, and later
 * assertions depend on the writes made before them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/studios/seed.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

using nlohmann::json;

// Posts the body and returns the id the stack assigned. Any status other than 201 throws with the
// response body as the message, so a test that needs the studio fails at once instead of going on
// with no id.
std::string create(Client& client, const json& body) {
  const auto created = client.post("/api/studios", body);
  if (created.status != 201) throw std::runtime_error(created.body);
  return created.json().at("id");
}

// The query is appended as given, so callers pass it already starting with '?' and
// percent-encoded; an empty query lists everything.
json list(Client& client, const std::string& query = "") { return client.get("/api/studios" + query).json(); }

// Keeps the order the stack returned, so comparing the result also checks the ordering.
std::vector<std::string> names(const json& studios) {
  std::vector<std::string> out;
  for (const auto& s : studios) out.push_back(s.at("name"));
  return out;
}

// The test stacks start without the seed; these tests are about it.
void with_seed(Config& config) { config.seed_studio_directory = true; }

// A new stack process over the same data folder (the seed runs at every start).
void restart(KeyedStack& stack) {
  // The old Stack is destroyed before the new one is built, so the two never run over the same
  // folder at once. The config is rebuilt from stack.dir with the seed on, and a new client is
  // pointed at the new port with the stored key set again.
  stack.running.stack.reset();
  Config config = test_config(stack.dir);
  with_seed(config);
  stack.running.stack = std::make_unique<Stack>(std::move(config));
  stack.running.stack->start();
  stack.client = Client(stack.running.port());
  stack.client.use_key(stack.key);
}

// The field a 422 names first.
std::string refused_field(const HttpResult& result) {
  // at() throws if the 422 body lacks details.errors[0].field, which fails the test instead of
  // comparing against a null.
  const json body = result.json();
  return body.at("details").at("errors").at(0).at("field");
}

TEST(Studios, CreateReadUpdateAndDeleteMergeFieldsAndClearWithEmptyOrNull) {
  KeyedStack stack{"tully-studios-crud"};
  // The body mixes values the stack must clean up (a padded name, blank and repeated games) with
  // id, origin and enrichment, which the create must ignore.
  const std::string id = create(stack.client, {{"name", "  Northwind Games "},
                                               {"website", "https://northwind.example"},
                                               {"careersUrl", "http://northwind.example/jobs"},
                                               {"location", "Montréal, Canada"},
                                               {"size", "200-999"},
                                               {"type", "AAA"},
                                               {"category", "AAA"},
                                               {"founded", 2009},
                                               {"games", {"Harbor Lights", " ", "Harbor Lights"}},
                                               {"culture", {{"values", {"Craft"}}, {"workStyle", "Strike teams"}}},
                                               {"remoteWork", true},
                                               {"region", "North America"},
                                               {"id", "chosen-by-client"},
                                               {"origin", "seed"},
                                               {"enrichment", {{"summary", "Injected"}}}});
  const json read = stack.client.get("/api/studios/" + id).json();
  EXPECT_EQ(read["name"], "Northwind Games") << "trimmed";
  EXPECT_EQ(read["games"], json({"Harbor Lights"})) << "blank and repeated entries dropped";
  EXPECT_EQ(read["culture"], json({{"values", {"Craft"}}, {"workStyle", "Strike teams"}}));
  EXPECT_EQ(read["origin"], "user") << "only the stack sets the origin";
  EXPECT_NE(read["id"], "chosen-by-client");
  EXPECT_FALSE(read.contains("enrichment")) << "only the AI brief writes enrichment";
  // technologies was never sent, yet it reads back as an empty array.
  EXPECT_EQ(read["technologies"], json::array());

  // Only some fields are sent: an empty string and null both clear a field, false is stored as a
  // value, and every field left out must stay as it was read.
  const auto updated = stack.client.put("/api/studios/" + id, {{"size", "500+"},
                                                               {"website", ""},
                                                               {"region", nullptr},
                                                               {"founded", nullptr},
                                                               {"remoteWork", false},
                                                               {"technologies", {"Unreal Engine", "C++"}}});
  ASSERT_EQ(updated.status, 200) << updated.body;
  const json saved = updated.json();
  EXPECT_EQ(saved["size"], "500+");
  EXPECT_EQ(saved["remoteWork"], false);
  EXPECT_EQ(saved["technologies"], json({"Unreal Engine", "C++"}));
  // A cleared field is dropped from the object rather than kept as an empty string or null.
  for (const char* cleared : {"website", "region", "founded"}) EXPECT_FALSE(saved.contains(cleared)) << cleared;
  // createdAt is among the kept fields, so an update leaves the creation time alone.
  for (const char* kept : {"name", "careersUrl", "location", "type", "category", "games", "culture", "createdAt"})
    EXPECT_EQ(saved[kept], read[kept]) << kept;
  // A fresh GET must equal the PUT response exactly, so the response reflects what was stored.
  EXPECT_EQ(stack.client.get("/api/studios/" + id).json(), saved);

  // DELETE answers 200 with success and the id. Afterwards every route that addresses that id,
  // including a second DELETE and analyze, must answer 404 with the same message.
  const auto removed = stack.client.request("DELETE", "/api/studios/" + id);
  ASSERT_EQ(removed.status, 200);
  EXPECT_EQ(removed.json(), json({{"success", true}, {"id", id}}));
  for (const auto& result : {stack.client.get("/api/studios/" + id), stack.client.put("/api/studios/" + id, {{"size", "N/A"}}),
                             stack.client.request("DELETE", "/api/studios/" + id),
                             stack.client.post("/api/studios/" + id + "/analyze", json::object())}) {
    EXPECT_EQ(result.status, 404) << result.body;
    EXPECT_EQ(result.json()["message"], "Studio not found.");
  }
}

TEST(Studios, BadBodiesAreRefusedNamingTheFieldAndNothingIsWritten) {
  KeyedStack stack{"tully-studios-invalid"};
  const std::string id = create(stack.client, {{"name", "Northwind Games"}, {"website", "https://northwind.example"}});
  // Taken before any bad request; the comparison at the end of the test shows none of the refused
  // writes changed the list.
  const json before = list(stack.client);

  struct Case {
    json body;
    std::string field;
  };
  // A list of 51 entries, which the technologies case expects to be refused as too long.
  const json fifty_one = json(std::vector<std::string>(51, "Game"));
  // Each case pairs a body with the field the 422 must name first. Nested errors use dotted paths
  // and [index] for array items, e.g. games[1] for the number in second position. A founded of
  // "2009" or 2009.5 is refused, so only a whole JSON number is accepted.
  const std::vector<Case> create_cases = {
      {json::object(), "name"},
      {{{"name", "   "}}, "name"},
      {{{"name", 7}}, "name"},
      {{{"name", std::string(201, 'n')}}, "name"},
      {{{"name", "X"}, {"website", "ftp://northwind.example"}}, "website"},
      {{{"name", "X"}, {"logo", "javascript:alert(1)"}}, "logo"},
      {{{"name", "X"}, {"careersUrl", "www.northwind.example/jobs"}}, "careersUrl"},
      {{{"name", "X"}, {"website", "https://north wind.example"}}, "website"},
      {{{"name", "X"}, {"description", std::string(5001, 'd')}}, "description"},
      {{{"name", "X"}, {"location", json::array()}}, "location"},
      {{{"name", "X"}, {"games", "Harbor Lights"}}, "games"},
      {{{"name", "X"}, {"games", {"Harbor Lights", 3}}}, "games[1]"},
      {{{"name", "X"}, {"technologies", fifty_one}}, "technologies"},
      {{{"name", "X"}, {"founded", 1500}}, "founded"},
      {{{"name", "X"}, {"founded", "2009"}}, "founded"},
      {{{"name", "X"}, {"founded", 2009.5}}, "founded"},
      {{{"name", "X"}, {"category", "Publisher"}}, "category"},
      {{{"name", "X"}, {"remoteWork", "yes"}}, "remoteWork"},
      {{{"name", "X"}, {"culture", "open"}}, "culture"},
      {{{"name", "X"}, {"culture", {{"values", {1}}}}}, "culture.values[0]"},
      {{{"name", "X"}, {"culture", {{"workStyle", 5}}}}, "culture.workStyle"},
  };
  for (const auto& c : create_cases) {
    const auto result = stack.client.post("/api/studios", c.body);
    ASSERT_EQ(result.status, 422) << c.body.dump() << " " << result.body;
    EXPECT_EQ(refused_field(result), c.field) << c.body.dump();
  }
  // An update that is partly valid writes none of it.
  for (const auto& c : std::vector<Case>{{{{"name", ""}}, "name"},
                                         {{{"name", nullptr}}, "name"},
                                         {{{"size", "500+"}, {"website", "file:///etc/passwd"}}, "website"}}) {
    // The third case pairs a valid size with a bad website; the list comparison at the end shows
    // size 500+ was not written either.
    const auto result = stack.client.put("/api/studios/" + id, c.body);
    ASSERT_EQ(result.status, 422) << c.body.dump() << " " << result.body;
    EXPECT_EQ(refused_field(result), c.field) << c.body.dump();
  }
  // A JSON array instead of an object, and a body cut off mid-object, are answered with 400, not
  // 422, so no field is checked for them.
  EXPECT_EQ(stack.client.post("/api/studios", json::array({{{"name", "X"}}})).status, 400);
  EXPECT_EQ(stack.client.request("POST", "/api/studios", "{\"name\": ").status, 400);
  EXPECT_EQ(list(stack.client), before);
}

TEST(Studios, ListIsOrderedByNameIgnoringCaseAndFiltersByQueryTypeSizeAndRemote) {
  KeyedStack stack{"tully-studios-list"};
  // Names differ in case on purpose: two start with a lowercase letter and one with an uppercase
  // letter.
  create(stack.client, {{"name", "beta studio"}, {"type", "Indie"}, {"size", "50-199"}, {"location", "Lyon"},
                        {"remoteWork", true}});
  create(stack.client, {{"name", "Alpha Games"}, {"type", "AAA"}, {"size", "1000+"}});
  create(stack.client, {{"name", "alpine"}, {"type", "Indie"}, {"description", "Cozy FARMING games"},
                        {"remoteWork", false}});
  // Ignoring case, "alpha games" comes before "alpine" because 'h' < 'i' at the fourth letter, and
  // both come before "beta studio". In plain byte order the capitalised name would sort before
  // every lowercase one.
  EXPECT_EQ(names(list(stack.client)), (std::vector<std::string>{"Alpha Games", "alpine", "beta studio"}));

  // q matches name, location and description whatever the case (ALP, lyon, FARMING), while type
  // must match exactly, so indie finds nothing. %25 is a literal percent and matches no studio, so
  // it is not a match-all pattern. %2B decodes to the plus in 1000+. Empty parameters apply no
  // filter, and several filters must all hold.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"?q=ALP", {"Alpha Games", "alpine"}},
      {"?q=lyon", {"beta studio"}},
      {"?q=farming%20games", {"alpine"}},
      {"?q=%25", {}},
      {"?type=Indie", {"alpine", "beta studio"}},
      {"?type=indie", {}},
      {"?size=1000%2B", {"Alpha Games"}},
      {"?remote=true", {"beta studio"}},
      {"?remote=false", {"Alpha Games", "alpine"}},
      {"?type=Indie&remote=true&q=studio", {"beta studio"}},
      {"?q=&type=&size=&remote=", {"Alpha Games", "alpine", "beta studio"}},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(names(list(stack.client, query)), expected) << query;

  // An unknown remote value, and a q or type of 201 characters, are refused with 422. For query
  // errors the field is at details.field, not at details.errors[0].field as for bodies.
  for (const auto& [query, field] : std::vector<std::pair<std::string, std::string>>{
           {"?remote=maybe", "remote"}, {"?q=" + std::string(201, 'q'), "q"}, {"?type=" + std::string(201, 't'), "type"}}) {
    const auto refused = stack.client.get("/api/studios" + query);
    EXPECT_EQ(refused.status, 422) << query;
    EXPECT_EQ(refused.json()["details"]["field"], field) << query;
  }
}

TEST(StudioSeed, IsAppliedOnceAndADeletedSeededStudioStaysDeletedAcrossRestarts) {
  // with_seed turns the seed on for this stack only.
  KeyedStack stack{"tully-studios-seed", with_seed};
  const auto& seed = domain::studio_seed();
  const json seeded = list(stack.client);
  // Every seeded studio is listed and marked origin seed.
  ASSERT_EQ(seeded.size(), seed.studios.size());
  for (const auto& studio : seeded) EXPECT_EQ(studio["origin"], "seed") << studio["name"];

  // The first seed entry is deleted and the last is edited, and setting games to null clears its
  // games.
  const std::string removed = seed.studios.front().id;
  const std::string edited = seed.studios.back().id;
  ASSERT_EQ(stack.client.request("DELETE", "/api/studios/" + removed).status, 200);
  ASSERT_EQ(stack.client.put("/api/studios/" + edited, {{"description", "My own notes"}, {"games", nullptr}}).status, 200);

  // Two restarts run the seed twice more. It must neither bring back the deleted studio nor refill
  // the cleared games.
  restart(stack);
  restart(stack);
  EXPECT_EQ(list(stack.client).size(), seed.studios.size() - 1);
  EXPECT_EQ(stack.client.get("/api/studios/" + removed).status, 404);
  const json kept = stack.client.get("/api/studios/" + edited).json();
  EXPECT_EQ(kept["description"], "My own notes");
  EXPECT_EQ(kept["games"], json::array()) << "a seed already applied does not refill what the user cleared";

  // The backup carries the studios and the removal: restored into another workspace (which has its own full seed),
  // it replaces that directory, and later starts there do not bring the deleted studio back either.
  const json exported = stack.client.get("/api/settings/export").json();
  // The export records the deleted seed id under studios.removedSeedIds.
  EXPECT_EQ(exported["studios"]["removedSeedIds"], json::array({removed}));
  // The other workspace starts with its full seed. After the import its list must equal the source
  // list, so the import replaces its directory rather than merging into it.
  KeyedStack other{"tully-studios-restore", with_seed};
  const auto restored = other.client.post("/api/settings/import", exported);
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(list(other.client), list(stack.client));
  // Restarting the workspace that imported checks that the removal list came across with the
  // studios.
  restart(other);
  EXPECT_EQ(other.client.get("/api/studios/" + removed).status, 404);

  // One bad website inside the backup refuses the whole import with 422, and the error names the
  // path down to the array index.
  json broken = exported;
  broken["studios"]["studios"][0]["website"] = "javascript:alert(1)";
  const auto refused = other.client.post("/api/settings/import", broken);
  EXPECT_EQ(refused.status, 422) << refused.body;
  EXPECT_NE(refused.body.find("studios.studios[0].website"), std::string::npos) << refused.body;
}

TEST(StudioAnalytics, CountsBlankTypesAndSizesInTheirBucketsAndRanksTechnologiesByCountThenName) {
  KeyedStack stack{"tully-studios-analytics"};
  // With no studios the counts are zero, and the buckets and the ranking are present as an empty
  // object and an empty array.
  const json empty = stack.client.get("/api/studios/analytics").json();
  EXPECT_EQ(empty, json({{"totalStudios", 0}, {"byType", json::object()}, {"bySize", json::object()},
                         {"remoteWorkStudios", 0}, {"topTechnologies", json::array()}}));

  json many = json::array();
  // Builds T01 to T11 with a leading zero below ten, so name order matches number order. With
  // Unity, studio D lists 12 technologies.
  for (int i = 1; i <= 11; ++i) many.push_back("T" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  many.push_back("Unity");
  // C has neither type nor size and B has no size; the expected buckets put them under Unknown for
  // type and N/A for size.
  create(stack.client, {{"name", "A"}, {"type", "AAA"}, {"size", "1000+"}, {"remoteWork", true},
                        {"technologies", {"Unreal Engine", "C++"}}});
  create(stack.client, {{"name", "B"}, {"type", "AAA"}, {"remoteWork", false}, {"technologies", {"Unity", "C++"}}});
  create(stack.client, {{"name", "C"}, {"technologies", {"Unity", "Lua"}}});
  create(stack.client, {{"name", "D"}, {"type", "Indie"}, {"size", "50-199"}, {"remoteWork", true},
                        {"technologies", many}});

  const auto answer = stack.client.get("/api/studios/analytics");
  const json figures = answer.json();
  EXPECT_EQ(figures["totalStudios"], 4);
  EXPECT_EQ(figures["remoteWorkStudios"], 2);
  // Members in the order sent: by count, then name.
  const auto ordered = nlohmann::ordered_json::parse(answer.body);
  std::vector<std::string> types, sizes;
  for (const auto& [name, count] : ordered["byType"].items()) types.push_back(name);
  for (const auto& [name, count] : ordered["bySize"].items()) sizes.push_back(name);
  EXPECT_EQ(types, (std::vector<std::string>{"AAA", "Indie", "Unknown"}));
  // N/A, with 2, comes first; 1000+ and 50-199 tie at 1 and are ordered by name, where '1' sorts
  // before '5'.
  EXPECT_EQ(sizes, (std::vector<std::string>{"N/A", "1000+", "50-199"}));
  EXPECT_EQ(figures["byType"], json({{"AAA", 2}, {"Indie", 1}, {"Unknown", 1}}));
  EXPECT_EQ(figures["bySize"], json({{"N/A", 2}, {"1000+", 1}, {"50-199", 1}}));

  // Unity is in B, C and D, giving 3; C++ is in A and B, giving 2. The ties at 1 follow by name:
  // Lua, then T01 and on. Only ten entries are sent, so T08 to T11 and Unreal Engine fall off the
  // end.
  std::vector<std::string> top;
  for (const auto& entry : figures["topTechnologies"]) top.push_back(entry["name"].get<std::string>() + ":" +
                                                                     std::to_string(entry["count"].get<int>()));
  EXPECT_EQ(top, (std::vector<std::string>{"Unity:3", "C++:2", "Lua:1", "T01:1", "T02:1", "T03:1", "T04:1", "T05:1",
                                           "T06:1", "T07:1"}));
}

TEST(StudioSearch, WritesKeepTheWorkspaceSearchCurrent) {
  KeyedStack stack{"tully-studios-search", with_seed};
  // Keeps only the studio results of the workspace-wide search, in the order returned.
  auto hits = [&](const std::string& q) {
    json found = json::array();
    const json answer = stack.client.get("/api/search?q=" + q).json();
    for (const auto& hit : answer["results"])
      if (hit["type"] == "studios") found.push_back(hit);
    return found;
  };
  // With the seed on, a seeded studio is searchable from the start; its subtitle joins type and
  // location with a middle dot.
  const json seeded = hits("Supercell");
  ASSERT_EQ(seeded.size(), 1u) << "the seed is indexed";
  EXPECT_EQ(seeded[0]["subtitle"], "Mobile · Helsinki, Finland");

  const std::string id = create(stack.client, {{"name", "Quillfeather Interactive"}, {"type", "Indie"},
                                               {"description", "Hand-drawn metroidvania makers"}});
  ASSERT_EQ(hits("metroidvania").size(), 1u);
  // The relevance is copied from the actual hit, so every other member is compared exactly without
  // fixing a score.
  EXPECT_EQ(hits("metroidvania")[0], json({{"type", "studios"}, {"id", id}, {"title", "Quillfeather Interactive"},
                                           {"subtitle", "Indie"}, {"snippet", "Hand-drawn metroidvania makers"},
                                           {"relevance", hits("metroidvania")[0]["relevance"]}}));
  // Renaming must drop the old name from the index, and the added location extends the subtitle.
  ASSERT_EQ(stack.client.put("/api/studios/" + id, {{"name", "Inkwell Interactive"}, {"location", "Oslo"}}).status, 200);
  EXPECT_TRUE(hits("Quillfeather").empty());
  ASSERT_EQ(hits("Inkwell").size(), 1u);
  EXPECT_EQ(hits("Inkwell")[0]["subtitle"], "Indie · Oslo");
  // Once deleted, the studio no longer appears in the results.
  ASSERT_EQ(stack.client.request("DELETE", "/api/studios/" + id).status, 200);
  EXPECT_TRUE(hits("Inkwell").empty());
}

}  // namespace
}  // namespace tully::testing
