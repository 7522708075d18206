/*
 * Tests the résumé library API against a running stack. Each test starts a KeyedStack, creates
 * résumés from sample_resume through create, and checks listings, defaults, validation messages
 * and side effects with further HTTP calls. defaults_in reduces a listing to the ids marked
 * isDefault, which the default tests compare with single-element vectors. Later tests cover text
 * cleanup on write, the XP, weekly, dashboard and search changes that follow each write, and the
 * backup export and import of résumés.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

using nlohmann::json;

// The template is classic, so the test for the default template posts its own body. personalInfo
// carries only a name and an email.
json sample_resume(const std::string& name) {
  return {{"name", name},
          {"template", "classic"},
          {"personalInfo", {{"name", "Sam Rivera"}, {"email", "sam@example.com"}}},
          {"summary", "Gameplay programmer with six years of shipped titles."},
          {"experience",
           {{{"title", "Gameplay Programmer"}, {"company", "Northwind Games"}, {"startDate", "2021-03"},
             {"achievements", {"Shipped two titles"}}, {"technologies", {"C++"}}}}},
          {"education", {{{"degree", "BSc Computing"}, {"school", "City University"}, {"year", "2018"}}}},
          {"skills", {{"technical", {"C++", "Unreal Engine"}}}},
          {"gamingExperience", {{"genres", "Action, RPG"}}}};
}

// A non-201 is recorded as a failure but the id is still read, and at throws if the response has
// none.
std::string create(Client& client, const std::string& name) {
  const auto created = client.post("/api/resumes", sample_resume(name));
  EXPECT_EQ(created.status, 201) << created.body;
  return created.json().at("id").get<std::string>();
}

// Keeps the listing's order, so the result shows both which entries are marked default and how
// many.
std::vector<std::string> defaults_in(const json& list) {
  std::vector<std::string> ids;
  for (const auto& r : list)
    if (r.at("isDefault").get<bool>()) ids.push_back(r.at("id"));
  return ids;
}

// The expected order puts the default first and the rest by most recent update, so three creates
// list as first, third, second.
TEST(Resumes, TheDefaultIsFirstCreatedListedFirstMovedBySetAndByDelete) {
  KeyedStack stack{"tully-resumes-default"};
  const std::string first = create(stack.client, "First variant");
  const std::string second = create(stack.client, "Second variant");
  const std::string third = create(stack.client, "Third variant");

  json list = stack.client.get("/api/resumes").json();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["id"], first) << "the default comes first";
  EXPECT_EQ(list[1]["id"], third) << "then the most recently updated";
  EXPECT_EQ(defaults_in(list), std::vector<std::string>{first});

  // Setting isDefault on one résumé clears it from the previous default and moves the new one to
  // the top; the summary change goes through in the same write.
  ASSERT_EQ(stack.client.put("/api/resumes/" + second, {{"isDefault", true}, {"summary", "x"}}).status, 200);
  list = stack.client.get("/api/resumes").json();
  EXPECT_EQ(defaults_in(list), std::vector<std::string>{second});
  EXPECT_EQ(list[0]["id"], second);

  // The default cannot be dropped by clearing its own flag, and the refusal names the member and
  // what to do instead.
  const auto refused = stack.client.put("/api/resumes/" + second, {{"isDefault", false}});
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.json()["message"], "isDefault: make another resume the default instead");

  ASSERT_EQ(stack.client.put("/api/resumes/" + first, sample_resume("First variant")).status, 200);  // newest now
  // Deleting the default moves the flag. The test expects it on first, which the PUT above made
  // the most recently updated, and DELETE echoes the removed id.
  const auto deleted = stack.client.request("DELETE", "/api/resumes/" + second);
  ASSERT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.json(), json({{"success", true}, {"id", second}}));
  EXPECT_EQ(defaults_in(stack.client.get("/api/resumes").json()), std::vector<std::string>{first});
}

TEST(Resumes, ConcurrentCreatesOnAnEmptyLibraryGiveExactlyOneDefault) {
  KeyedStack stack{"tully-resumes-race"};
  std::vector<std::thread> threads;
  // Eight threads post at once to an empty library, each with its own Client using the stack's
  // key; however they interleave, exactly one résumé must end up as the default.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      Client client(stack.running.port());
      client.use_key(stack.key);
      EXPECT_EQ(client.post("/api/resumes", sample_resume("Variant " + std::to_string(i))).status, 201);
    });
  for (auto& t : threads) t.join();
  const json list = stack.client.get("/api/resumes").json();
  EXPECT_EQ(list.size(), 8u);
  EXPECT_EQ(defaults_in(list).size(), 1u);
}

TEST(Resumes, CreateFillsAnEmptyPersonalInfoFromTheProfile) {
  KeyedStack stack{"tully-resumes-profile"};
  // The profile sends the key linkedin, and the created résumé stores it as linkedIn.
  ASSERT_EQ(stack.client.put("/api/user/profile", {{"name", "Ana Ortiz"},
                                                   {"email", "ana@example.com"},
                                                   {"linkedin", "https://linkedin.com/in/ana"}})
                .status,
            200);
  // The name is sent with spaces around it and without a template, and the empty personalInfo
  // object is filled from the profile.
  const json created = stack.client.post("/api/resumes", {{"name", "  Level designer  "}, {"personalInfo", json::object()}}).json();
  EXPECT_EQ(created["name"], "Level designer") << "the name is trimmed";
  EXPECT_EQ(created["template"], "modern");
  EXPECT_EQ(created["personalInfo"], json({{"name", "Ana Ortiz"},
                                           {"email", "ana@example.com"},
                                           {"linkedIn", "https://linkedin.com/in/ana"}}));
}

TEST(Resumes, PutReplacesTheContentAndKeepsNameTemplateThemeDefaultAndCreation) {
  KeyedStack stack{"tully-resumes-put"};
  json body = sample_resume("Tools programmer");
  body["theme"] = "dark";
  const json created = stack.client.post("/api/resumes", body).json();
  const std::string id = created["id"];

  // The body has only summary and education, and the stored content is replaced with it rather
  // than merged.
  const auto saved = stack.client.put("/api/resumes/" + id,
                                      {{"summary", "New summary"},
                                       {"education", {{{"degree", "MSc Games"}, {"field", " "}, {"school", "Uni"},
                                                       {"year", "2020"}}}}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  const json record = stack.client.get("/api/resumes/" + id).json();
  EXPECT_EQ(record, saved.json());
  EXPECT_EQ(record["summary"], "New summary");
  // The skills object is rebuilt with its three lists empty rather than removed.
  EXPECT_EQ(record["experience"], json::array()) << "an absent member is cleared";
  EXPECT_EQ(record["personalInfo"], json::object());
  EXPECT_EQ(record["skills"], json({{"technical", json::array()}, {"soft", json::array()}, {"gaming", json::array()}}));
  // The field " " counts as blank after trimming, so it is replaced by the degree text.
  EXPECT_EQ(record["education"][0]["field"], "MSc Games") << "a blank field is stored as the degree";
  // Name, template, theme, isDefault and createdAt survive a PUT that omits them, while the later
  // PUT that sends name and template changes both.
  for (const char* kept : {"name", "template", "theme", "isDefault", "createdAt"})
    EXPECT_EQ(record[kept], created[kept]) << kept;
  // Timestamps are compared as strings, and GE lets the saved one equal the creation time.
  EXPECT_GE(record["updatedAt"].get<std::string>(), created["updatedAt"].get<std::string>());

  const json renamed = stack.client.put("/api/resumes/" + id, {{"name", "Engine programmer"}, {"template", "gaming"}}).json();
  EXPECT_EQ(renamed["name"], "Engine programmer");
  EXPECT_EQ(renamed["template"], "gaming");
}

TEST(Resumes, BadInputIsRefusedWithThePathAndTheLimit) {
  KeyedStack stack{"tully-resumes-invalid"};
  const std::string id = create(stack.client, "Existing variant");
  // 10000 items exceed the 50-item cap on experience, and the message reports both the limit and
  // the count.
  json many = sample_resume("Too many");
  many["experience"] = json::array();
  for (int i = 0; i < 10000; ++i) many["experience"].push_back({{"title", "t"}, {"company", "c"}, {"startDate", "2020"}});
  json missing_school = sample_resume("Missing school");
  // The appended entry is index 1 and has no school, which gives the path education[1].school.
  missing_school["education"].push_back({{"degree", "BA"}, {"year", "2019"}});
  json long_summary = sample_resume("Long summary");
  long_summary["summary"] = std::string(5001, 'a');
  json long_skill = sample_resume("Long skill");
  long_skill["skills"]["technical"] = {std::string(101, 's')};
  json wrong_type = sample_resume("Wrong type");
  wrong_type["experience"][0]["description"] = 7;
  json huge = sample_resume("Huge");
  // The 5 MB summary is expected to be refused with 413 as too large, and its message is not
  // checked, while smaller overlong texts get 422 with a path.
  huge["summary"] = std::string(5 * 1024 * 1024, 'a');

  struct Case {
    const char* what;
    std::string method, path;
    json body;
    int status;
    std::string message;
  };
  // " a " trims to one character, below the 2 to 120 range.
  const std::vector<Case> cases = {
      {"10,000 items", "POST", "/api/resumes", many, 422, "experience: at most 50 items (got 10000)"},
      {"a required member", "POST", "/api/resumes", missing_school, 422, "education[1].school: required"},
      {"a long summary", "PUT", "/api/resumes/" + id, long_summary, 422, "summary: at most 5000 characters (got 5001)"},
      {"a long skill", "POST", "/api/resumes", long_skill, 422,
       "skills.technical[0]: at most 100 characters (got 101)"},
      {"a wrong type", "POST", "/api/resumes", wrong_type, 422, "experience[0].description: must be a text"},
      {"a short name", "POST", "/api/resumes", {{"name", " a "}}, 422, "name: must be 2 to 120 characters (got 1)"},
      {"a name that is not text", "POST", "/api/resumes", {{"name", 12}}, 422, "name: must be a text"},
      {"an unknown template", "POST", "/api/resumes", {{"name", "Ok name"}, {"template", "fancy"}}, 422,
       "template must be one of: modern, classic, creative, minimal, google-xyz, gaming, executive, technical"},
      {"an unknown theme", "PUT", "/api/resumes/" + id, {{"theme", "sepia"}}, 422, "theme must be one of: light, dark"},
      {"an unknown id", "PUT", "/api/resumes/00000000-0000-4000-8000-000000000000", sample_resume("Ghost"), 404,
       "Resume not found"},
      {"an unknown id", "GET", "/api/resumes/00000000-0000-4000-8000-000000000000", nullptr, 404, "Resume not found"},
      {"an unknown id", "DELETE", "/api/resumes/00000000-0000-4000-8000-000000000000", nullptr, 404,
       "Resume not found"},
      {"a 5 MB summary", "POST", "/api/resumes", huge, 413, ""},
  };
  for (const auto& c : cases) {
    // A null body is sent as an empty request body, which is how GET and DELETE are issued.
    const auto result = stack.client.request(c.method, c.path, c.body.is_null() ? "" : c.body.dump());
    EXPECT_EQ(result.status, c.status) << c.what;
    // An empty expected message skips the message check, as in the 413 case.
    if (!c.message.empty()) EXPECT_EQ(result.json()["message"], c.message) << c.what;
  }
  const auto unknown = stack.client.post("/api/resumes", {{"name", "Ok name"}, {"template", "fancy"}}).json();
  // For an unknown template, the allowed list names all eight templates.
  EXPECT_EQ(unknown["details"]["allowed"].size(), 8u);
  const json list = stack.client.get("/api/resumes").json();
  // Only the résumé from create remains, and its summary is unchanged because the long-summary PUT
  // was refused as a whole.
  ASSERT_EQ(list.size(), 1u) << "nothing refused was stored";
  EXPECT_EQ(list[0]["summary"], sample_resume("x")["summary"]);
}

TEST(Resumes, ControlCharactersAreRemovedOnWriteAndOtherTextIsKeptAsTyped) {
  KeyedStack stack{"tully-resumes-hygiene"};
  // \x01 in the name, the \r before \n, \x07 and \x7f in the summary, and \x0b in the skill must
  // all disappear, while tab and newline stay.
  json body = sample_resume("Hygiene\x01 check");
  // Worked trace: "end\x7f \xc2\x85 日本語" loses \x7f and the two-byte sequence, but both spaces
  // stay, giving "end  日本語".
  body["summary"] = "Line one\r\nLine\x07 two\tend\x7f \xc2\x85 日本語 مرحبا 🎮";
  body["skills"]["technical"] = {"C\x0b++", " Lua "};
  const json created = stack.client.post("/api/resumes", body).json();
  EXPECT_EQ(created["name"], "Hygiene check");
  EXPECT_EQ(created["summary"], "Line one\nLine two\tend  日本語 مرحبا 🎮");
  // Only control characters are removed. The spaces around " Lua " are kept, unlike those around a
  // résumé name, which is trimmed.
  EXPECT_EQ(created["skills"]["technical"], json({"C++", " Lua "}));
}

TEST(Resumes, EveryWriteCommitsWithItsRewardAndIndexEntryAndTheDashboardFollows) {
  KeyedStack stack{"tully-resumes-side-effects"};
  auto xp = [&] { return stack.client.get("/api/gamification/progress").json()["xp"].get<int>(); };
  auto dashboard = [&] { return stack.client.get("/api/stats/dashboard").json()["resumes"]; };
  // With no résumé, the dashboard shows count alone.
  EXPECT_EQ(dashboard(), json({{"count", 0}})) << "no lastUpdated without a résumé";

  const int before = xp();
  const std::string id = create(stack.client, "Searchable Narrative Designer");
  const int after_create = xp();
  // Creating a résumé earns at least 30 XP and counts as one action for today in the weekly log.
  EXPECT_GE(after_create - before, 30);
  const json log = stack.client.get("/api/stats/weekly").json();
  EXPECT_EQ(log["days"].back()["actions"], 1);

  json bad = sample_resume("Still valid name");
  bad["experience"][0].erase("company");
  // Without company, the first experience entry is invalid, so the whole PUT is refused and both
  // XP and the action count stay as they were.
  EXPECT_EQ(stack.client.put("/api/resumes/" + id, bad).status, 422);
  EXPECT_EQ(xp(), after_create) << "a refused write earns nothing";
  EXPECT_EQ(stack.client.get("/api/stats/weekly").json()["days"].back()["actions"], 1);

  // A successful PUT earns more XP and sets the dashboard's lastUpdated to the record's updatedAt.
  const json record = stack.client.put("/api/resumes/" + id, sample_resume("ignored")).json();
  EXPECT_GT(xp(), after_create);
  EXPECT_EQ(dashboard(), json({{"count", 1}, {"lastUpdated", record["updatedAt"]}}));

  // The hit's subtitle joins the personal name with the template's label, here Sam Rivera and
  // Classic.
  const json hits = stack.client.get("/api/search?q=narrative").json();
  ASSERT_EQ(hits["results"].size(), 1u) << hits.dump();
  EXPECT_EQ(hits["results"][0]["type"], "resumes");
  EXPECT_EQ(hits["results"][0]["id"], id);
  EXPECT_EQ(hits["results"][0]["subtitle"], "Sam Rivera · Classic");

  // After the DELETE, the search entry is gone and the dashboard is back to count alone.
  ASSERT_EQ(stack.client.request("DELETE", "/api/resumes/" + id).status, 200);
  EXPECT_EQ(stack.client.get("/api/search?q=narrative").json()["results"].size(), 0u);
  EXPECT_EQ(dashboard(), json({{"count", 0}}));
}

// The backup holds résumés under resumes.resumes. A third résumé created after it lets the test
// see whether an import replaces the library.
TEST(Resumes, BackupRoundTripsAndAnImportIsCheckedWholeAndLeavesOneDefault) {
  KeyedStack stack{"tully-resumes-backup"};
  const std::string first = create(stack.client, "Backup first");
  create(stack.client, "Backup second");
  const json document = stack.client.get("/api/settings/export").json();
  ASSERT_EQ(document["resumes"]["resumes"].size(), 2u);

  create(stack.client, "After the backup");
  json bad = document;
  // An empty startDate in the second entry makes the whole import fail with the full path, and all
  // three résumés stay in the library.
  bad["resumes"]["resumes"][1]["experience"][0]["startDate"] = "";
  const auto refused = stack.client.post("/api/settings/import", bad);
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.json()["details"]["errors"][0]["field"], "resumes.resumes[1].experience[0].startDate");
  EXPECT_EQ(stack.client.get("/api/resumes").json().size(), 3u) << "nothing replaced";

  // A valid import replaces the library with the backup's two résumés and rebuilds search, so the
  // one created after the backup is no longer found.
  ASSERT_EQ(stack.client.post("/api/settings/import", document).status, 200);
  EXPECT_EQ(stack.client.get("/api/settings/export").json()["resumes"], document["resumes"]);
  EXPECT_EQ(stack.client.get("/api/search?q=after").json()["results"].size(), 0u) << "the index was rebuilt";
  EXPECT_EQ(stack.client.get("/api/search?q=backup").json()["results"].size(), 2u);

  json two_defaults = document;
  // When the import marks two résumés as default, only the first keeps the flag; when it marks
  // none, one is still assigned.
  two_defaults["resumes"]["resumes"][1]["isDefault"] = true;
  ASSERT_EQ(stack.client.post("/api/settings/import", two_defaults).status, 200);
  EXPECT_EQ(defaults_in(stack.client.get("/api/resumes").json()), std::vector<std::string>{first});
  json no_default = document;
  no_default["resumes"]["resumes"][0]["isDefault"] = false;
  ASSERT_EQ(stack.client.post("/api/settings/import", no_default).status, 200);
  EXPECT_EQ(defaults_in(stack.client.get("/api/resumes").json()).size(), 1u);
}

}  // namespace
}  // namespace tully::testing
