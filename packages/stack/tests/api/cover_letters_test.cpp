/*
 * Exercises the cover-letter HTTP API end to end against a running stack, one KeyedStack per test:
 * create, read, save and delete; refusal of bad bodies; the XP, action log, dashboard count and
 * search that follow letter changes; and the settings export and import round trip. Raw request
 * bodies go through send so member order survives, create returns the new id, content_order reads
 * section names back in text order, and progress and logged_actions read the gamification record.
 * Within a test, later checks depend on the earlier requests having run in order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

using nlohmann::json;

// Bodies are sent as written: the test client's JSON type would sort their members.
HttpResult send(Client& client, const std::string& method, const std::string& target, const std::string& body) {
  // Passing the string straight through keeps the member order of the raw text, which every
  // section-order assertion depends on.
  return client.request(method, target, body);
}

// The company carries surrounding spaces so the trimmed read-back can be checked, and the sections
// are listed signature, body, intro, out of alphabetical order, so a store that sorts members
// would fail content_order.
const char* kLetter = R"({"company": "  Northwind Games ", "position": "Gameplay Programmer", "template": "gaming",
  "content": {"signature": "Sam Rivera", "body": "I build combat systems.", "intro": "Dear Northwind team,"}})";

// Any status other than 201 throws with the server's body, so a failed create stops the test
// instead of carrying on with no id.
std::string create(Client& client, const std::string& body = kLetter) {
  const auto created = send(client, "POST", "/api/cover-letters", body);
  if (created.status != 201) throw std::runtime_error(created.body);
  return created.json().at("id");
}

// The member names of the record's content in the order they appear in the answer's text.
std::vector<std::string> content_order(const std::string& answer) {
  // ordered_json keeps members in the order they appear in the text, whereas json sorts them, so
  // this reports the order the server wrote.
  const auto parsed = nlohmann::ordered_json::parse(answer);
  // Accepts either a single record or a list, reading the first element of a list.
  const auto& content = parsed.is_array() ? parsed.at(0).at("content") : parsed.at("content");
  std::vector<std::string> names;
  for (const auto& [name, value] : content.items()) names.push_back(name);
  return names;
}

json progress(Client& client) { return client.get("/api/gamification/progress").json(); }

// Returns the action names in history order; the progress test uses it to see how many entries
// repeated saves leave.
std::vector<std::string> logged_actions(Client& client) {
  std::vector<std::string> actions;
  const json record = progress(client);
  for (const auto& entry : record["stats"]["actionHistory"]) actions.push_back(entry["action"]);
  return actions;
}

TEST(CoverLetters, CreateReadSaveAndDeleteKeepTheSectionOrderAndReplaceContentWhole) {
  KeyedStack stack{"tully-letters-crud"};
  const std::string id = create(stack.client);
  const auto read = stack.client.get("/api/cover-letters/" + id);
  ASSERT_EQ(read.status, 200);
  EXPECT_EQ(content_order(read.body), (std::vector<std::string>{"signature", "body", "intro"}));
  const json letter = read.json();
  EXPECT_EQ(letter["company"], "Northwind Games") << "trimmed";
  EXPECT_EQ(letter["template"], "gaming");
  // jobInfo was not sent on create and comes back as an empty object.
  EXPECT_EQ(letter["jobInfo"], json::object());

  // A save replaces content whole (the old signature is gone), keeps what it does not send, keeps the new order.
  const auto saved = send(stack.client, "PUT", "/api/cover-letters/" + id,
                          R"({"content": {"zeta": "Z section", "alpha": "A section"}, "jobInfo": {"title": "GP"}})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(content_order(saved.body), (std::vector<std::string>{"zeta", "alpha"}));
  EXPECT_EQ(saved.json()["company"], "Northwind Games");
  EXPECT_EQ(saved.json()["template"], "gaming");
  EXPECT_EQ(saved.json()["jobInfo"], json({{"title", "GP"}}));
  // A save must not touch createdAt.
  EXPECT_EQ(saved.json()["createdAt"], letter["createdAt"]);
  // The timestamps are compared as text, and GE rather than GT allows a save that lands in the
  // same tick as the create.
  EXPECT_GE(saved.json()["updatedAt"].get<std::string>(), letter["updatedAt"].get<std::string>());
  const auto again = stack.client.get("/api/cover-letters/" + id);
  EXPECT_EQ(content_order(again.body), (std::vector<std::string>{"zeta", "alpha"}));
  EXPECT_FALSE(again.json()["content"].contains("signature"));

  // The list is newest first, each letter whole.
  const std::string newer = create(stack.client, R"({"company": "Blue Harbor", "position": "Tools Engineer"})");
  const auto list = stack.client.get("/api/cover-letters");
  ASSERT_EQ(list.json().size(), 2u);
  EXPECT_EQ(list.json()[0]["id"], newer);
  EXPECT_EQ(list.json()[0]["template"], "professional");
  EXPECT_EQ(list.json()[0]["content"], json::object());
  // The older letter carries its saved content, so the list returns each letter whole rather than
  // a summary.
  EXPECT_EQ(list.json()[1]["content"], again.json()["content"]);

  const auto deleted = stack.client.request("DELETE", "/api/cover-letters/" + id);
  ASSERT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.json(), json({{"success", true}, {"id", id}}));
  const auto gone = stack.client.get("/api/cover-letters/" + id);
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.json()["message"], "Cover letter not found");
  // Deleting an id a second time answers 404.
  EXPECT_EQ(stack.client.request("DELETE", "/api/cover-letters/" + id).status, 404);
}

TEST(CoverLetters, BadBodiesAreRefusedNamingTheFieldAndLeaveTheLetterAsItWas) {
  KeyedStack stack{"tully-letters-refusals"};
  const std::string id = create(stack.client);
  // The raw text is kept so the final check can prove that no refused request changed anything.
  const std::string before = stack.client.get("/api/cover-letters/" + id).body;
  const std::string path = "/api/cover-letters/" + id;
  // 20,001 is one over the per-section limit; 20,000 sits at it, so three such sections (60,000)
  // break only the 50,000 total.
  const std::string long_section(20'001, 'x'), full_section(20'000, 'y');
  std::string many = "{";
  // Builds {"s0": "t", …, "s20": "t"}, 21 sections.
  for (int i = 0; i < 21; ++i) many += (i ? "," : "") + ("\"s" + std::to_string(i) + "\": \"t\"");
  many += "}";
  struct Case {
    const char* name;
    std::string method, target, body;
    int status;
    std::string field;  // the first field named, for 422
  };
  // " N " trims to one character. An empty POST names company, and a malformed or non-object body
  // is 400 with no field list; a well-formed body for an unknown id is 404.
  const std::vector<Case> cases = {
      {"company too short", "PUT", path, R"({"company": " N "})", 422, "company"},
      {"position too long", "PUT", path, R"({"position": ")" + std::string(201, 'p') + "\"}", 422, "position"},
      {"position not a text", "PUT", path, R"({"position": 42})", 422, "position"},
      {"unknown template", "PUT", path, R"({"template": "fancy"})", 422, "template"},
      {"content not an object", "PUT", path, R"({"content": "Dear team"})", 422, "content"},
      {"a section that is not a text", "PUT", path, R"({"content": {"intro": "Hi", "body": 7}})", 422, "content.body"},
      {"a section over 20,000 characters", "PUT", path, R"({"content": {"body": ")" + long_section + "\"}}", 422,
       "content.body"},
      {"over 50,000 characters in all", "PUT", path,
       R"({"content": {"a": ")" + full_section + R"(", "b": ")" + full_section + R"(", "c": ")" + full_section + "\"}}",
       422, "content"},
      {"21 sections", "PUT", path, R"({"content": )" + many + "}", 422, "content"},
      {"jobInfo not an object", "PUT", path, R"({"jobInfo": "a job"})", 422, "jobInfo"},
      {"create without a position", "POST", "/api/cover-letters", R"({"company": "Northwind"})", 422, "position"},
      {"create with an empty body", "POST", "/api/cover-letters", "", 422, "company"},
      {"malformed JSON", "PUT", path, R"({"content": )", 400, ""},
      {"a body that is not an object", "PUT", path, R"(["content"])", 400, ""},
      {"an unknown id", "PUT", "/api/cover-letters/00000000-0000-4000-8000-000000000000", R"({"company": "Valid"})",
       404, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = send(stack.client, c.method, c.target, c.body);
    EXPECT_EQ(result.status, c.status) << result.body;
    // An empty field marks a case that is not a 422, so there is no errors list to check.
    if (!c.field.empty()) EXPECT_EQ(result.json()["details"]["errors"][0]["field"], c.field) << result.body;
  }
  // The same kind of body sent as text/plain is refused by its content type alone with 415.
  const auto not_json = stack.client.request("PUT", path, "company=Northwind", {{"Content-Type", "text/plain"}});
  EXPECT_EQ(not_json.status, 415);
  const auto listed = send(stack.client, "PUT", path, R"({"template": "fancy"})").json();
  // The message lists every accepted template name.
  EXPECT_EQ(listed["message"], "template must be one of: professional, creative, gaming, executive, technical");
  // Compares raw text, so even a changed updatedAt or section order would fail.
  EXPECT_EQ(stack.client.get(path).body, before) << "nothing changed";
  // None of the refused POST cases created a letter.
  EXPECT_EQ(stack.client.get("/api/cover-letters").json().size(), 1u);
}

TEST(CoverLetters, CreatingEarnsXpSavesLogOncePerDayAndTheDashboardAndSearchFollow) {
  KeyedStack stack{"tully-letters-progress"};
  // Reads the count afresh on each call, so it follows creates and deletes.
  auto dashboard_count = [&] { return stack.client.get("/api/stats/dashboard").json()["coverLetters"]["count"]; };
  EXPECT_EQ(dashboard_count(), 0);
  const std::int64_t xp_before = progress(stack.client)["xp"];
  const std::string id = create(stack.client);
  // At least 30, not exactly, since a first action can bring bonus XP along with it.
  EXPECT_GE(progress(stack.client)["xp"].get<std::int64_t>() - xp_before, 30);
  EXPECT_EQ(progress(stack.client)["stats"]["coverLettersGenerated"], 1);
  EXPECT_EQ(dashboard_count(), 1);

  const std::int64_t xp_created = progress(stack.client)["xp"];
  // Three saves with different bodies on the same day.
  for (const char* text : {"First draft of the ending.", "Second draft of the ending.", "Third draft."})
    ASSERT_EQ(send(stack.client, "PUT", "/api/cover-letters/" + id,
                   std::string(R"({"content": {"body": ")") + text + "\"}}")
                  .status,
              200);
  EXPECT_EQ(progress(stack.client)["xp"], xp_created) << "saves earn nothing";
  EXPECT_EQ(logged_actions(stack.client),
            (std::vector<std::string>{"cover_letter_generated", "cover_letter_updated"}))
      << "three saves on one day log once";
  EXPECT_EQ(progress(stack.client)["stats"]["coverLettersGenerated"], 1);

  // The search finds words of the whole letter; the snippet is an excerpt around the match, not the letter.
  std::string long_body;
  // Puts the match far from the start: 10 × 8 + 90 × 9 + 200 × 10 = 2,890 characters of filler
  // before "Quasar".
  for (int i = 0; i < 300; ++i) long_body += "filler" + std::to_string(i) + " ";
  long_body += "Quasar tooling closes the letter.";
  ASSERT_EQ(send(stack.client, "PUT", "/api/cover-letters/" + id,
                 R"({"content": {"introduction": "Dear team,", "body": ")" + long_body + "\"}}")
                .status,
            200);
  // The query is lower case while the letter says "Quasar", so the match ignores case.
  const json hits = stack.client.get("/api/search?q=quasar").json()["results"];
  ASSERT_EQ(hits.size(), 1u) << hits.dump();
  EXPECT_EQ(hits[0]["type"], "cover-letters");
  EXPECT_EQ(hits[0]["id"], id);
  EXPECT_EQ(hits[0]["title"], "Gameplay Programmer");
  EXPECT_EQ(hits[0]["subtitle"], "Northwind Games");
  const std::string snippet = hits[0]["snippet"];
  EXPECT_NE(snippet.find("Quasar"), std::string::npos) << snippet;
  // Far shorter than the 2,890 characters before the match, so the snippet cannot be the whole
  // letter.
  EXPECT_LT(snippet.size(), 400u) << snippet;
  // rfind at position 0 is a starts-with check for the ellipsis.
  EXPECT_EQ(snippet.rfind("…", 0), 0u) << "cut before the match: " << snippet;

  ASSERT_EQ(stack.client.request("DELETE", "/api/cover-letters/" + id).status, 200);
  EXPECT_EQ(stack.client.get("/api/search?q=quasar").json()["results"].size(), 0u);
  EXPECT_EQ(dashboard_count(), 0);
  // Deleting the letter does not take back XP it earned.
  EXPECT_GE(progress(stack.client)["xp"].get<std::int64_t>(), xp_created) << "earned XP stays";
}

TEST(CoverLetters, TheBackupCarriesLettersWithTheirSectionOrderAndAnImportRebuildsSearch) {
  KeyedStack stack{"tully-letters-backup"};
  const std::string id = create(stack.client);
  const json document = stack.client.get("/api/settings/export").json();
  ASSERT_EQ(document["coverLetters"]["coverLetters"].size(), 1u);
  // The export records each letter's section order as its own array.
  EXPECT_EQ(document["coverLetters"]["coverLetters"][0]["sectionOrder"], json({"signature", "body", "intro"}));

  // Created after the export, so a successful import must drop it.
  create(stack.client, R"({"company": "After Backup Studio", "position": "Level Designer"})");
  json bad = document;
  // The order now names only two of the letter's three sections, which the import refuses.
  bad["coverLetters"]["coverLetters"][0]["sectionOrder"] = {"body", "intro"};
  const auto refused = stack.client.post("/api/settings/import", bad);
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.json()["details"]["errors"][0]["field"], "coverLetters.coverLetters[0].sectionOrder");
  // The refused import replaced nothing: both letters remain.
  EXPECT_EQ(stack.client.get("/api/cover-letters").json().size(), 2u) << "nothing replaced";

  ASSERT_EQ(stack.client.post("/api/settings/import", document).status, 200);
  const auto restored = stack.client.get("/api/cover-letters/" + id);
  ASSERT_EQ(restored.status, 200);
  EXPECT_EQ(content_order(restored.body), (std::vector<std::string>{"signature", "body", "intro"}));
  // The import replaces the letters rather than merging, leaving one.
  EXPECT_EQ(stack.client.get("/api/cover-letters").json().size(), 1u);
  // Search is rebuilt from the imported letters: the dropped letter's position is gone and the
  // restored body's "combat" is found.
  EXPECT_EQ(stack.client.get("/api/search?q=level%20designer").json()["results"].size(), 0u);
  EXPECT_EQ(stack.client.get("/api/search?q=combat").json()["results"].size(), 1u);
  // Exporting again yields the same cover-letter section as the backup.
  EXPECT_EQ(stack.client.get("/api/settings/export").json()["coverLetters"], document["coverLetters"]);
}

}  // namespace
}  // namespace tully::testing
