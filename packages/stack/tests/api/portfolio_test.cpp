#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

using nlohmann::json;

json project(const std::string& title, json extra = json::object()) {
  json body = {{"title", title},
               {"description", "A turn-based dungeon crawler with procedural floors."},
               {"technologies", {"Unity", "C#"}},
               {"featured", false}};
  body.update(extra);
  return body;
}

std::string add(Client& client, const std::string& title, json extra = json::object()) {
  const auto created = client.post("/api/portfolio/projects", project(title, std::move(extra)));
  EXPECT_EQ(created.status, 201) << created.body;
  return created.json().value("id", "");
}

std::vector<std::string> titles(Client& client) {
  std::vector<std::string> out;
  const json portfolio = client.get("/api/portfolio").json();
  for (const auto& p : portfolio["projects"]) out.push_back(p["title"]);
  return out;
}

json progress(Client& client) { return client.get("/api/gamification/progress").json(); }

TEST(Portfolio, TheRecordExistsBeforeAnythingIsSaved) {
  KeyedStack stack{"tully-portfolio-empty"};
  const auto answer = stack.client.get("/api/portfolio");
  ASSERT_EQ(answer.status, 200);
  const json record = answer.json();
  EXPECT_EQ(record["id"].get<std::string>().size(), 36u);
  EXPECT_EQ(record["metadata"], json::object());
  EXPECT_EQ(record["projects"], json::array());
  EXPECT_TRUE(record.contains("createdAt"));
  EXPECT_EQ(stack.client.get("/api/portfolio").json()["id"], record["id"]) << "one portfolio, the same id";
}

TEST(Portfolio, MetadataIsMergedMemberByMemberAndBlankClears) {
  KeyedStack stack{"tully-portfolio-merge"};
  ASSERT_EQ(stack.client.put("/api/portfolio", {{"metadata",
                                                 {{"author", "Sam Rivera"},
                                                  {"title", "Sam - Game Developer"},
                                                  {"bio", "Gameplay programmer."},
                                                  {"social", {{"mastodon", "https://social.example/@sam"}}}}}})
                .status,
            200);
  // The builder's four-field save: author and social survive it, "" clears bio.
  const auto saved = stack.client.put(
      "/api/portfolio",
      {{"metadata", {{"title", "Sam - Tools Programmer"}, {"bio", ""}, {"email", "sam@example.com"}, {"website", "sam.example.com"}}}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.json()["metadata"], json({{"author", "Sam Rivera"},
                                            {"title", "Sam - Tools Programmer"},
                                            {"email", "sam@example.com"},
                                            {"website", "https://sam.example.com"},
                                            {"social", {{"mastodon", "https://social.example/@sam"}}}}));
  const auto social_null = stack.client.put("/api/portfolio", {{"metadata", {{"social", nullptr}}}});
  EXPECT_FALSE(social_null.json()["metadata"].contains("social"));
  EXPECT_EQ(stack.client.get("/api/portfolio").json()["metadata"]["author"], "Sam Rivera");
}

TEST(Portfolio, LinksMustBeWebAddressesWithNothingChangedOnRefusal) {
  KeyedStack stack{"tully-portfolio-links"};
  struct Case {
    json value;
    int status;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"javascript:alert(1)", 422, ""},
      {"JavaScript:alert(1)", 422, ""},
      {"data:text/html,<b>x</b>", 422, ""},
      {"file:///etc/passwd", 422, ""},
      {"ftp://example.com/x", 422, ""},
      {"//evil.example", 422, ""},
      {"https://user:secret@example.com", 422, ""},
      {"https://", 422, ""},
      {"http://sam.example.com/a?b=c", 200, "http://sam.example.com/a?b=c"},
      {"sam.example.com", 200, "https://sam.example.com"},
      {"localhost:3000/portfolio", 200, "https://localhost:3000/portfolio"},
      {42, 422, ""},
  };
  for (const auto& c : cases) {
    stack.client.put("/api/portfolio", {{"metadata", {{"website", "https://before.example"}}}});
    const auto answer = stack.client.put("/api/portfolio", {{"metadata", {{"website", c.value}}}});
    EXPECT_EQ(answer.status, c.status) << c.value.dump() << " " << answer.body;
    const json stored = stack.client.get("/api/portfolio").json()["metadata"];
    if (c.status == 200) {
      EXPECT_EQ(stored["website"], c.stored) << c.value.dump();
    } else {
      EXPECT_EQ(answer.json()["details"]["errors"][0]["field"], "metadata.website") << c.value.dump();
      EXPECT_EQ(stored["website"], "https://before.example") << "nothing changed for " << c.value.dump();
    }
  }
  // The same rule for a project's links, named by their field.
  for (const char* field : {"liveUrl", "githubUrl"}) {
    const auto refused = stack.client.post("/api/portfolio/projects", project("Linked", {{field, "javascript:alert(1)"}}));
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(refused.json()["details"]["errors"][0]["field"], field);
  }
  const auto bad_email = stack.client.put("/api/portfolio", {{"metadata", {{"email", "not an address"}}}});
  EXPECT_EQ(bad_email.status, 422);
  EXPECT_EQ(bad_email.json()["details"]["errors"][0]["field"], "metadata.email");
  EXPECT_EQ(stack.client.put("/api/portfolio", {{"metadata", "text"}}).status, 422);
  EXPECT_TRUE(stack.client.get("/api/portfolio").json()["projects"].empty());
}

TEST(Portfolio, ProjectLimitsNameTheField) {
  KeyedStack stack{"tully-portfolio-limits"};
  std::vector<json> many(31);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = "Tech " + std::to_string(i);
  struct Case {
    json body;
    std::string field;
  };
  const std::vector<Case> cases = {
      {project("A"), "title"},
      {project(std::string(201, 'x')), "title"},
      {project("Fine title", {{"description", "Nineteen characters"}}), "description"},
      {project("Fine title", {{"technologies", many}}), "technologies"},
      {project("Fine title", {{"technologies", {std::string(61, 't')}}}), "technologies[0]"},
      {project("Fine title", {{"featured", "yes"}}), "featured"},
      {project("Fine title", {{"image", "javascript:alert(1)"}}), "image"},
      {project("Fine title", {{"image", "/api/portfolio/media/../../tullyforge.db"}}), "image"},
      {project("Fine title", {{"image", "/api/portfolio/media/5b0a8f0e-0d3c-4c53-9a54-1f1e3a7d2b11"}}), "image"},
  };
  for (const auto& c : cases) {
    const auto refused = stack.client.post("/api/portfolio/projects", c.body);
    EXPECT_EQ(refused.status, 422) << c.field;
    EXPECT_EQ(refused.json()["details"]["errors"][0]["field"], c.field) << refused.body;
  }
  EXPECT_EQ(stack.client.post("/api/portfolio/projects", project("Fine title", {{"image", "ftp://x.example/a.png"}}))
                .json()["message"],
            "image: use an http(s) address or upload an image");
  EXPECT_TRUE(titles(stack.client).empty());
  EXPECT_EQ(progress(stack.client)["xp"], 0) << "a refused add earns nothing";

  // Technologies: blank entries and repeats differing only in case are dropped.
  const auto created = stack.client.post("/api/portfolio/projects",
                                         project("Fine title", {{"technologies", {"Unity", "unity", " ", "C#"}}}));
  ASSERT_EQ(created.status, 201);
  EXPECT_EQ(created.json()["technologies"], json({"Unity", "C#"}));
}

TEST(Portfolio, ProjectPutReplacesTheDialogFieldsAndKeepsTheOthers) {
  KeyedStack stack{"tully-portfolio-put"};
  const std::string id = add(stack.client, "Crawler",
                             {{"featured", true},
                              {"liveUrl", "https://example.com/crawler"},
                              {"githubUrl", "github.com/sam/crawler"},
                              {"role", "Lead programmer"},
                              {"engines", {"Unity"}},
                              {"tags", {"jam"}}});
  const auto saved = stack.client.put("/api/portfolio/projects/" + id,
                                      {{"title", "Crawler II"},
                                       {"description", "A turn-based dungeon crawler, now with co-op."},
                                       {"technologies", {"Godot"}}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  const json p = stack.client.get("/api/portfolio").json()["projects"][0];
  EXPECT_EQ(p["title"], "Crawler II");
  EXPECT_EQ(p["technologies"], json({"Godot"}));
  EXPECT_EQ(p["featured"], false) << "absent featured is false";
  EXPECT_FALSE(p.contains("liveUrl")) << "absent liveUrl is cleared";
  EXPECT_EQ(p["githubUrl"], "https://github.com/sam/crawler") << "kept";
  EXPECT_EQ(p["role"], "Lead programmer");
  EXPECT_EQ(p["engines"], json({"Unity"}));
  EXPECT_EQ(p["tags"], json({"jam"}));
  EXPECT_EQ(p["portfolioId"], stack.client.get("/api/portfolio").json()["id"]);

  EXPECT_EQ(stack.client.put("/api/portfolio/projects/5b0a8f0e-0d3c-4c53-9a54-1f1e3a7d2b11", project("Ghost")).status, 404);
  EXPECT_EQ(stack.client.request("DELETE", "/api/portfolio/projects/5b0a8f0e-0d3c-4c53-9a54-1f1e3a7d2b11").status, 404);
  const auto deleted = stack.client.request("DELETE", "/api/portfolio/projects/" + id);
  ASSERT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.json(), json({{"success", true}, {"id", id}}));
  EXPECT_TRUE(titles(stack.client).empty());
}

TEST(Portfolio, ReorderPutsListedFirstKeepsTheRestAndRefusesBadIdsWhole) {
  KeyedStack stack{"tully-portfolio-reorder"};
  const std::string a = add(stack.client, "Alpha"), b = add(stack.client, "Bravo"), c = add(stack.client, "Charlie"),
                    d = add(stack.client, "Delta");
  const auto moved = stack.client.post("/api/portfolio/projects/reorder", {{"orderedIds", {c, a}}});
  ASSERT_EQ(moved.status, 200) << moved.body;
  std::vector<std::string> answered;
  const json moved_record = moved.json();
  for (const auto& p : moved_record["projects"]) answered.push_back(p["title"]);
  EXPECT_EQ(answered, (std::vector<std::string>{"Charlie", "Alpha", "Bravo", "Delta"}));
  EXPECT_EQ(moved.json()["projects"][3]["sortOrder"], 3);
  EXPECT_EQ(titles(stack.client), answered);

  struct Case {
    json ids;
    std::string field;
  };
  const std::vector<Case> refused = {
      {{a, "5b0a8f0e-0d3c-4c53-9a54-1f1e3a7d2b11"}, "orderedIds[1]"},
      {{b, a, b}, "orderedIds[2]"},
      {{d, 7}, "orderedIds[1]"},
      {"not a list", "orderedIds"},
  };
  for (const auto& r : refused) {
    const auto answer = stack.client.post("/api/portfolio/projects/reorder", {{"orderedIds", r.ids}});
    EXPECT_EQ(answer.status, 422) << r.ids.dump();
    EXPECT_EQ(answer.json()["details"]["errors"][0]["field"], r.field) << answer.body;
    EXPECT_EQ(titles(stack.client), answered) << "nothing changed for " << r.ids.dump();
  }
  // A project added after a reorder goes at the end.
  add(stack.client, "Echo");
  EXPECT_EQ(titles(stack.client).back(), "Echo");
}

TEST(Portfolio, OnlyAnAddEarnsXpAndSavesLogOnceADay) {
  KeyedStack stack{"tully-portfolio-xp"};
  const std::string id = add(stack.client, "Crawler");
  // The add earns 35, and may unlock a first-step achievement on top.
  const json added = progress(stack.client);
  EXPECT_GE(added["xp"], 35);
  EXPECT_EQ(added["stats"]["portfolioItems"], 1);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(stack.client.put("/api/portfolio/projects/" + id, project("Crawler " + std::to_string(i))).status, 200);
    ASSERT_EQ(stack.client.put("/api/portfolio", {{"metadata", {{"bio", "Bio " + std::to_string(i)}}}}).status, 200);
    ASSERT_EQ(stack.client.post("/api/portfolio/projects/reorder", {{"orderedIds", {id}}}).status, 200);
  }
  ASSERT_EQ(stack.client.request("DELETE", "/api/portfolio/projects/" + id).status, 200);
  const json after = progress(stack.client);
  EXPECT_EQ(after["xp"], added["xp"]) << "saves, reorders and deletes earn nothing";
  std::vector<std::string> actions;
  for (const auto& entry : after["stats"]["actionHistory"]) actions.push_back(entry["action"]);
  // One entry for the add, one for the project's saves, one for the portfolio's saves and reorders.
  EXPECT_EQ(actions, (std::vector<std::string>{"portfolio_project_added", "portfolio_updated", "portfolio_updated"}));
  EXPECT_EQ(after["stats"]["portfolioItems"], 1);
  EXPECT_FALSE(after["stats"].contains("")) << "a log-only action keeps no counter";
}

TEST(Portfolio, DashboardAndSearchFollowTheProjects) {
  KeyedStack stack{"tully-portfolio-counts"};
  const std::string id = add(stack.client, "Voxel Racer",
                             {{"technologies", {"Vulkan", "Rust"}},
                              {"description", "An arcade racer on destructible voxel tracks with split-screen play."}});
  add(stack.client, "Card Battler");
  EXPECT_EQ(stack.client.get("/api/stats/dashboard").json()["portfolio"]["projectCount"], 2);

  auto hits = stack.client.get("/api/search?q=vulkan").json()["results"];
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["type"], "portfolio-projects");
  EXPECT_EQ(hits[0]["id"], id);
  EXPECT_EQ(hits[0]["title"], "Voxel Racer");
  EXPECT_EQ(stack.client.get("/api/search?q=destructible").json()["results"].size(), 1u) << "the description";

  ASSERT_EQ(stack.client.put("/api/portfolio/projects/" + id, project("Kart Racer")).status, 200);
  EXPECT_TRUE(stack.client.get("/api/search?q=vulkan").json()["results"].empty()) << "the entry follows a save";
  ASSERT_EQ(stack.client.request("DELETE", "/api/portfolio/projects/" + id).status, 200);
  EXPECT_TRUE(stack.client.get("/api/search?q=kart").json()["results"].empty());
  EXPECT_EQ(stack.client.get("/api/stats/dashboard").json()["portfolio"]["projectCount"], 1);
}

TEST(Portfolio, BackupRoundTripReplacesTheWholePortfolio) {
  KeyedStack stack{"tully-portfolio-backup"};
  stack.client.put("/api/portfolio", {{"metadata", {{"title", "Sam"}, {"social", {{"site", "x"}}}}}});
  const std::string a = add(stack.client, "Alpha", {{"featured", true}, {"role", "Designer"}});
  add(stack.client, "Bravo");
  const json document = stack.client.get("/api/settings/export").json();
  ASSERT_TRUE(document.contains("portfolio"));
  EXPECT_EQ(document["portfolio"]["projects"].size(), 2u);

  add(stack.client, "After the backup");
  json bad = document;
  bad["portfolio"]["projects"][1]["title"] = "B";
  const auto refused = stack.client.post("/api/settings/import", bad);
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.json()["details"]["errors"][0]["field"], "portfolio.projects[1].title");
  EXPECT_EQ(titles(stack.client).size(), 3u) << "nothing replaced";

  ASSERT_EQ(stack.client.post("/api/settings/import", document).status, 200);
  EXPECT_EQ(titles(stack.client), (std::vector<std::string>{"Alpha", "Bravo"}));
  EXPECT_EQ(stack.client.get("/api/settings/export").json()["portfolio"], document["portfolio"]);
  EXPECT_TRUE(stack.client.get("/api/search?q=after").json()["results"].empty()) << "search rebuilt";
  EXPECT_EQ(stack.client.get("/api/search?q=alpha").json()["results"][0]["id"], a);
}

}  // namespace
}  // namespace tully::testing
