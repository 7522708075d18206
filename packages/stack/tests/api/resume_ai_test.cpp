// The résumé routes that use the AI: enhance, score and analysis, and the guided builder; against the real stack
// and the OpenAI-compatible fake serving the answers each case needs.
#include <gtest/gtest.h>

#include <thread>

#include "domain/jobs/ingest.hpp"
#include "support/ai_fake.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

using nlohmann::json;

json sample_resume() {
  return {{"name", "Gameplay variant"},
          {"personalInfo", {{"name", "Sam Rivera"}, {"email", "sam@example.com"}}},
          {"summary", "Gameplay programmer."},
          {"experience",
           {{{"title", "Gameplay Programmer"}, {"company", "Northwind Games"}, {"startDate", "2021-03"},
             {"description", "made the combat\nfixed bugs"}, {"achievements", {"Shipped two titles"}},
             {"technologies", {"C++"}}},
            {{"title", "Junior Programmer"}, {"company", "Tiny Fox"}, {"startDate", "2019-01"}, {"endDate", "2021-02"},
             {"description", "tools for designers"}}}},
          {"education", {{{"degree", "BSc Computing"}, {"school", "City University"}, {"year", "2018"}}}},
          {"projects", {{{"title", "Jam game"}, {"description", "a puzzle game in 48 hours"}}}},
          {"skills", {{"technical", {"C++", "Unreal Engine"}}}}};
}

// The answer a well-behaved model gives to the enhance prompt.
json good_enhancement() {
  return {{"summary", "Gameplay programmer who shipped two titles."},
          {"experience",
           {{{"title", "Gameplay Programmer"}, {"company", "Northwind Games"}, {"startDate", "2021-03"}, {"endDate", ""},
             {"description", "• Built the combat system\n• Fixed 200 bugs"}},
            {{"title", "Junior Programmer"}, {"company", "Tiny Fox"}, {"startDate", "2019-01"}, {"endDate", "2021-02"},
             {"description", "• Wrote tools for designers"}}}},
          {"projects", {{{"title", "Jam game"}, {"description", "• Designed a puzzle game in 48 hours"}}}}};
}

class ResumeAi : public ::testing::Test {
 protected:
  KeyedStack stack{"tully-resume-ai"};
  std::string id;

  void SetUp() override {
    const auto created = stack.client.post("/api/resumes", sample_resume());
    ASSERT_EQ(created.status, 201) << created.body;
    id = created.json()["id"];
  }
  void use_provider(AiFake& fake) {
    ASSERT_EQ(stack.client.put("/api/settings/api-keys", {{"localModelEndpoint", fake.base_url()}}).status, 200);
  }
  int xp() { return stack.client.get("/api/gamification/progress").json()["xp"].get<int>(); }
  json versions() { return stack.client.get("/api/settings/export").json()["resumes"]["versions"]; }
  HttpResult post(const std::string& path, const json& body) { return stack.client.post(path, body); }
};

// ---- enhance ------------------------------------------------------------------------------------------------------

TEST_F(ResumeAi, EnhanceRewritesOnlyTheTextsAndKeepsEveryOtherFieldWithASnapshotAndTheReward) {
  AiFake fake{"openai_compatible.mjs", {"--flavour", "local"}};
  use_provider(fake);
  const json before = stack.client.get("/api/resumes/" + id).json();
  const int xp_before = xp();
  fake.queue_replies({good_enhancement().dump()});

  const auto answer = post("/api/resumes/" + id + "/ai-enhance", json::object());
  ASSERT_EQ(answer.status, 200) << answer.body;
  const json after = answer.json();
  EXPECT_EQ(after["summary"], "Gameplay programmer who shipped two titles.");
  EXPECT_EQ(after["experience"][0]["description"], "• Built the combat system\n• Fixed 200 bugs");
  EXPECT_EQ(after["projects"][0]["description"], "• Designed a puzzle game in 48 hours");
  for (const char* key : {"name", "template", "personalInfo", "education", "skills", "isDefault", "createdAt"})
    EXPECT_EQ(after[key], before[key]) << key;
  for (std::size_t i = 0; i < 2; ++i)
    for (const char* key : {"title", "company", "startDate", "achievements", "technologies"})
      EXPECT_EQ(after["experience"][i][key], before["experience"][i][key]) << i << key;
  EXPECT_FALSE(after["experience"][0].contains("endDate")) << "an empty endDate keeps the role current";
  EXPECT_EQ(stack.client.get("/api/resumes/" + id).json(), after) << "the answer is what was stored";

  EXPECT_GT(xp(), xp_before);
  const json kept = versions();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]["content"]["summary"], "Gameplay programmer.");

  const json request = fake.calls("/chat/completions").at(0)["body"];
  EXPECT_EQ(request["response_format"], json({{"type", "json_object"}}));
  const std::string prompt = request["messages"].back()["content"];
  EXPECT_NE(prompt.find("made the combat"), std::string::npos);
  EXPECT_EQ(prompt.find("sam@example.com"), std::string::npos) << "contact details are not sent";
}

TEST_F(ResumeAi, AnUnusableAnswerOrAFailedProviderChangesNothingAndEarnsNothing) {
  AiFake fake{"openai_compatible.mjs", {"--flavour", "local"}};
  use_provider(fake);
  ASSERT_EQ(stack.client.put("/api/settings", {{"aiRequestTimeoutSeconds", 5}}).status, 200);
  auto with = [](auto change) {
    json reply = good_enhancement();
    change(reply);
    return reply.dump();
  };
  struct Case {
    const char* what;
    json reply;             // a queued reply (null: the forced scenario answers)
    const char* scenario;   // forced on the fake, or nullptr
  };
  const std::vector<Case> cases = {
      {"not JSON", "Here is your improved résumé: it is great.", nullptr},
      {"prose around the JSON", "Sure! " + good_enhancement().dump() + " Hope this helps.", nullptr},
      {"a list, not an object", json::array({good_enhancement()}).dump(), nullptr},
      {"an experience item missing", with([](json& r) { r["experience"].erase(1); }), nullptr},
      {"a changed company", with([](json& r) { r["experience"][0]["company"] = "Big Studio"; }), nullptr},
      {"a changed date", with([](json& r) { r["experience"][1]["startDate"] = "2018-01"; }), nullptr},
      {"a description that is not text", with([](json& r) { r["projects"][0]["description"] = 4; }), nullptr},
      {"only empty strings", with([](json& r) {
         r["summary"] = "";
         for (auto& e : r["experience"]) e["description"] = " ";
         r["projects"][0]["description"] = "";
       }),
       nullptr},
      {"over the limits", with([](json& r) { r["summary"] = std::string(5001, 'x'); }), nullptr},
      {"cut off at the token limit", {{"content", good_enhancement().dump()}, {"finishReason", "length"}}, nullptr},
      {"an HTTP 500 with the provider's error body", nullptr, "server-error"},
      {"broken JSON from the provider", nullptr, "malformed"},
      {"a time-out", nullptr, "silent"},
  };
  const std::string stored = stack.client.get("/api/resumes/" + id).body;
  const int xp_before = xp();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.reset();
    if (c.scenario) fake.force(c.scenario);
    else fake.queue_replies({c.reply});
    const auto answer = post("/api/resumes/" + id + "/ai-enhance", json::object());
    EXPECT_EQ(answer.status, 502) << answer.body;
    EXPECT_EQ(answer.json()["error"], "ai_provider_failed");
    if (!c.scenario) {
      EXPECT_EQ(answer.json()["message"],
                "The AI provider returned an answer that could not be used; your resume was not changed.");
      EXPECT_EQ(answer.json()["details"]["kind"], "bad_response");
    }
    EXPECT_EQ(stack.client.get("/api/resumes/" + id).body, stored) << "byte for byte";
  }
  EXPECT_EQ(xp(), xp_before);
  EXPECT_TRUE(versions().empty());
}

TEST_F(ResumeAi, ASaveWhileTheAiWorksWinsAndTheRewriteIsRefused) {
  AiFake fake{"openai_compatible.mjs", {"--flavour", "local"}};
  use_provider(fake);
  fake.queue_replies({{{"content", good_enhancement().dump()}, {"hold", true}}});
  HttpResult enhanced;
  std::thread enhance([&] {
    Client client(stack.running.port());
    client.use_key(stack.key);
    enhanced = client.post("/api/resumes/" + id + "/ai-enhance", json::object());
  });
  ASSERT_TRUE(fake.wait_for([](const json& requests) { return !requests.empty(); }));
  json edit = sample_resume();
  edit["summary"] = "Typed while the AI was busy.";
  ASSERT_EQ(stack.client.put("/api/resumes/" + id, edit).status, 200);
  fake.release();
  enhance.join();
  EXPECT_EQ(enhanced.status, 409) << enhanced.body;
  EXPECT_EQ(enhanced.json()["message"], "The resume changed while it was being enhanced; run AI Enhance again.");
  EXPECT_EQ(stack.client.get("/api/resumes/" + id).json()["summary"], "Typed while the AI was busy.");
  EXPECT_TRUE(versions().empty());
}

TEST_F(ResumeAi, EnhanceWithoutAProviderNamesTheFixAndAnUnknownResumeIsNotFound) {
  const auto answer = post("/api/resumes/" + id + "/ai-enhance", json::object());
  EXPECT_EQ(answer.status, 409);
  EXPECT_EQ(answer.json()["error"], "ai_not_configured");
  EXPECT_NE(answer.json()["message"].get<std::string>().find("Settings"), std::string::npos);
  EXPECT_EQ(post("/api/resumes/no-such-resume/ai-enhance", json::object()).status, 404);
}

// ---- score and analysis -------------------------------------------------------------------------------------------

TEST_F(ResumeAi, TheScoreAnswersFromTheRulesWithoutAProviderAndTheAnalysisReusesIt) {
  const auto scored = post("/api/resumes/" + id + "/ai-score", {{"jobId", ""}});
  ASSERT_EQ(scored.status, 200) << scored.body;
  const json score = scored.json();
  EXPECT_EQ(score["aiStatus"], "unavailable");
  EXPECT_EQ(score["aiMessage"], "Configure an AI provider in Settings for written suggestions.");
  EXPECT_EQ(score["breakdown"].size(), 6u);
  EXPECT_FALSE(score.contains("keywords"));
  ASSERT_FALSE(score["suggestions"].empty());
  for (const auto& s : score["suggestions"]) EXPECT_EQ(s["source"], "rules");
  EXPECT_EQ(post("/api/resumes/" + id + "/ai-score", {{"jobId", ""}}).json()["score"], score["score"])
      << "the same résumé always scores the same";

  const json analysis = post("/api/ai/analyze-resume", {{"resumeId", id}}).json();
  EXPECT_EQ(analysis["score"], score["score"]);
  EXPECT_EQ(analysis["band"], score["band"]);
  EXPECT_FALSE(analysis["strengths"].empty());
  EXPECT_FALSE(analysis["improvements"].empty());
  EXPECT_EQ(analysis["aiStatus"], "unavailable");
}

TEST_F(ResumeAi, AnalysisAfterAScoreMakesNoSecondAiRequestUntilTheResumeChanges) {
  AiFake fake{"openai_compatible.mjs", {"--flavour", "local"}};
  use_provider(fake);
  fake.queue_replies({json({{"strengths", {"Clear shipped titles."}},
                            {"improvements", {"Name the platforms."}},
                            {"suggestions", {{{"section", "summary"}, {"text", "Mention the engines you used."}},
                                             {{"section", "nonsense"}, {"text", "Keep it to one page."}},
                                             {{"section", "skills"}, {"text", 42}}}}})
                          .dump()});
  const json score = post("/api/resumes/" + id + "/ai-score", {{"jobId", ""}}).json();
  EXPECT_EQ(score["aiStatus"], "used");
  EXPECT_EQ(score["provider"], "local");
  json ai_suggestions = json::array();
  for (const auto& s : score["suggestions"])
    if (s["source"] == "ai") ai_suggestions.push_back({s["section"], s["text"]});
  EXPECT_EQ(ai_suggestions, json::array({json::array({"summary", "Mention the engines you used."}),
                                         json::array({"general", "Keep it to one page."})}));

  const json analysis = post("/api/ai/analyze-resume", {{"resumeId", id}}).json();
  EXPECT_EQ(fake.calls("/chat/completions").size(), 1u) << "the stored analysis of this revision is reused";
  EXPECT_EQ(analysis["analyzedAt"], score["scoredAt"]);
  EXPECT_EQ(analysis["strengths"].back(), "Clear shipped titles.");
  EXPECT_EQ(analysis["improvements"].back(), "Name the platforms.");

  ASSERT_EQ(stack.client.put("/api/resumes/" + id, sample_resume()).status, 200);
  EXPECT_EQ(post("/api/ai/analyze-resume", {{"resumeId", id}}).status, 200);
  EXPECT_EQ(fake.calls("/chat/completions").size(), 2u) << "a new revision is analysed again";
}

TEST_F(ResumeAi, AFailingOrUnusableAiLeavesTheRuleScore) {
  AiFake fake{"openai_compatible.mjs", {"--flavour", "local"}};
  use_provider(fake);
  const json rules_only = post("/api/resumes/" + id + "/ai-score", json::object()).json();  // the fake's prose
  EXPECT_EQ(rules_only["aiStatus"], "failed");
  fake.force("server-error");
  const auto failed = post("/api/resumes/" + id + "/ai-score", json::object());
  ASSERT_EQ(failed.status, 200) << failed.body;
  EXPECT_EQ(failed.json()["aiStatus"], "failed");
  EXPECT_NE(failed.json()["aiMessage"].get<std::string>().find("server error"), std::string::npos);
  EXPECT_EQ(failed.json()["score"], rules_only["score"]);
  EXPECT_EQ(failed.json()["suggestions"], rules_only["suggestions"]);
}

TEST_F(ResumeAi, AJobsKeywordsAreFoundOrMissingAndErrorsCarryTheirMessageInDetails) {
  domain::RawPosting posting;
  posting.external_id = "1";
  posting.title = "Senior Gameplay Programmer";
  posting.location = "Remote";
  posting.description_html = "<p>C++, Unreal Engine and Perforce for our shooter.</p>";
  posting.posted_at = "2026-03-01T00:00:00Z";
  domain::ingest_postings(stack.running.stack->services().db, {"greenhouse", "fixture", "Studio", true, {posting}});
  const std::string job = stack.client.get("/api/jobs").json()["jobs"][0]["id"];

  const json score = post("/api/resumes/" + id + "/ai-score", {{"jobId", job}}).json();
  ASSERT_TRUE(score.contains("keywords")) << score.dump();
  EXPECT_EQ(score["keywords"]["jobId"], job);
  const json found = score["keywords"]["found"], missing = score["keywords"]["missing"];
  EXPECT_NE(std::find(found.begin(), found.end(), "C++"), found.end()) << score.dump();
  EXPECT_NE(std::find(missing.begin(), missing.end(), "Perforce"), missing.end()) << score.dump();

  struct Case {
    const char* what;
    std::string path;
    json body;
    int status;
    const char* details;
  };
  const Case cases[] = {
      {"an unknown job", "/api/resumes/" + id + "/ai-score", {{"jobId", "no-such-job"}}, 422, "jobId: no such job"},
      {"a jobId that is not text", "/api/resumes/" + id + "/ai-score", {{"jobId", 7}}, 422, "jobId: must be a text"},
      {"an unknown résumé", "/api/resumes/no-such-resume/ai-score", json::object(), 404, "Resume not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto answer = post(c.path, c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.json()["details"], c.details) << answer.body;
  }
  EXPECT_EQ(post("/api/ai/analyze-resume", json::object()).status, 422);
  EXPECT_EQ(post("/api/ai/analyze-resume", {{"resumeId", "no-such-resume"}}).status, 404);
}

// ---- the guided builder -------------------------------------------------------------------------------------------

json answers_to(const json& questions, const std::map<int, std::string>& by_number) {
  json list = json::array();
  for (const auto& [n, answer] : by_number) {
    const json& q = questions.at(n - 1);
    list.push_back({{"id", q["id"]}, {"question", q["question"]}, {"category", q["category"]}, {"answer", answer}});
  }
  return list;
}

TEST_F(ResumeAi, WithoutAProviderTheBankAsksAndItsAnswersAreAssembledWithoutAModel) {
  ASSERT_EQ(stack.client.put("/api/user/profile", {{"name", "Ana Ortiz"}, {"email", "ana@example.com"}}).status, 200);
  const auto generated = post("/api/resumes/from-questions/generate",
                              {{"targetRole", "Gameplay Programmer"}, {"studioName", "Northwind Games"},
                               {"experienceLevel", "Senior"}});
  ASSERT_EQ(generated.status, 200) << generated.body;
  const json set = generated.json();
  EXPECT_EQ(set["source"], "bank");
  EXPECT_TRUE(set.contains("notice"));
  const json questions = set["questions"];
  ASSERT_EQ(questions.size(), 11u);
  std::set<std::string> ids;
  for (const auto& q : questions) ids.insert(q["id"].get<std::string>());
  EXPECT_EQ(ids.size(), questions.size()) << "ids are unique";
  EXPECT_NE(questions[10]["question"].get<std::string>().find("Northwind Games"), std::string::npos);
  EXPECT_NE(questions[3]["question"].get<std::string>().find("senior"), std::string::npos);
  EXPECT_NE(questions[5]["question"].get<std::string>().find("programming languages"), std::string::npos);

  const json answers = answers_to(questions, {{1, "Gameplay Programmer"},
                                              {2, "Northwind Games"},
                                              {3, "03/2021 – present"},
                                              {4, "Built the combat system\nCut load times by 40%"},
                                              {5, "Ember Knights\nWrote the enemy AI"},
                                              {6, "C++, Unreal Engine; Perforce"},
                                              {7, "BSc Computer Science"},
                                              {8, "City University"},
                                              {10, "Shipped Ember Knights; Jam winner 2019"},
                                              {11, "I build responsive combat."}});
  const auto created = post("/api/resumes/from-questions/synthesize", {{"questionsAndAnswers", answers}});
  ASSERT_EQ(created.status, 201) << created.body;
  const json r = created.json();
  EXPECT_EQ(r["name"], "Gameplay Programmer – Northwind Games");
  EXPECT_EQ(r["template"], "modern");
  EXPECT_EQ(r["personalInfo"]["name"], "Ana Ortiz") << "contact details come from the profile";
  EXPECT_EQ(r["summary"], "I build responsive combat.");
  EXPECT_EQ(r["experience"][0]["startDate"], "2021-03");
  EXPECT_FALSE(r["experience"][0].contains("endDate"));
  EXPECT_EQ(r["experience"][0]["description"], "Built the combat system\nCut load times by 40%");
  EXPECT_EQ(r["projects"][0], json({{"title", "Ember Knights"}, {"description", "Wrote the enemy AI"},
                                    {"technologies", json::array()}}));
  EXPECT_EQ(r["skills"]["technical"], json({"C++", "Unreal Engine", "Perforce"}));
  EXPECT_EQ(r["education"][0]["year"], "Add date") << "a degree without its date keeps its content";
  EXPECT_EQ(r["gamingExperience"]["shippedTitles"], "Shipped Ember Knights; Jam winner 2019");
  EXPECT_EQ(stack.client.get("/api/resumes/" + r["id"].get<std::string>()).status, 200);
}

TEST_F(ResumeAi, TheBankSpeaksTheSettingsLanguageAndAsksEachRoleFamilyAboutItsTools) {
  ASSERT_EQ(stack.client.put("/api/settings", {{"language", "es-ES"}}).status, 200);
  const json spanish = post("/api/resumes/from-questions/generate", {{"targetRole", "Sound Designer"}}).json();
  EXPECT_EQ(spanish["questions"][0]["category"], "Experiencia");
  EXPECT_NE(spanish["questions"][5]["question"].get<std::string>().find("Wwise"), std::string::npos);
  EXPECT_NE(spanish["questions"][10]["question"].get<std::string>().find("Sound Designer"), std::string::npos);
  ASSERT_EQ(stack.client.put("/api/settings", {{"language", "en-US"}}).status, 200);
  const std::pair<const char*, const char*> families[] = {{"QA Tester", "bug trackers"},
                                                         {"Environment Artist", "Substance Painter"},
                                                         {"Associate Producer", "Scrum"},
                                                         {"Level Designer", "level editors"},
                                                         {"Community Manager", "Community Manager"}};
  for (const auto& [role, expected] : families) {
    const json set = post("/api/resumes/from-questions/generate", {{"targetRole", role}}).json();
    EXPECT_NE(set["questions"][5]["question"].get<std::string>().find(expected), std::string::npos) << role;
  }
}

TEST_F(ResumeAi, AiQuestionsAreStoredAndTheirAnswersGoToTheModel) {
  AiFake fake{"openai_compatible.mjs", {"--flavour", "local"}};
  use_provider(fake);
  json written = json::array();
  for (int i = 1; i <= 8; ++i)
    written.push_back({{"question", "Question " + std::to_string(i) + "?"}, {"category", "Experience"}});
  fake.queue_replies({json({{"questions", written}}).dump()});
  const json set = post("/api/resumes/from-questions/generate",
                        {{"targetRole", "Technical Artist"}, {"studioName", "Tiny Fox"}}).json();
  EXPECT_EQ(set["source"], "ai");
  EXPECT_FALSE(set.contains("notice"));
  ASSERT_EQ(set["questions"].size(), 8u);
  const std::string prefix = set["questions"][0]["id"].get<std::string>();
  EXPECT_EQ(set["questions"][7]["id"], prefix.substr(0, prefix.size() - 1) + "8");

  const json synthesis = {{"summary", "Technical artist bridging art and code."},
                          {"experience", {{{"title", "Technical Artist"}, {"company", "Moonlit"}, {"startDate", ""},
                                           {"description", "• Wrote shaders"}}}},
                          {"education", {{{"degree", "BA Animation"}, {"school", "Art School"}, {"year", "June 2017"}}}},
                          {"personalInfo", {{"name", "Invented Name"}}}};
  fake.queue_replies({synthesis.dump()});
  const json answers = answers_to(set["questions"], {{1, "I wrote shaders at Moonlit."}, {2, "BA Animation, 2017."}});
  const auto created = post("/api/resumes/from-questions/synthesize", {{"questionsAndAnswers", answers}});
  ASSERT_EQ(created.status, 201) << created.body;
  const json r = created.json();
  EXPECT_EQ(r["name"], "Technical Artist – Tiny Fox");
  EXPECT_EQ(r["experience"][0]["startDate"], "Add date") << "no role is dropped for a missing date";
  EXPECT_EQ(r["education"][0]["year"], "2017-06");
  EXPECT_NE(r["personalInfo"].value("name", ""), "Invented Name") << "contact details never come from the model";
  const std::string prompt = fake.calls("/chat/completions").back()["body"]["messages"].back()["content"];
  EXPECT_NE(prompt.find("I wrote shaders at Moonlit."), std::string::npos);
}

TEST_F(ResumeAi, AnUnusableQuestionAnswerFallsBackToTheBankAndAnUnusableSynthesisStoresNothing) {
  AiFake fake{"openai_compatible.mjs", {"--flavour", "local"}};
  use_provider(fake);
  fake.queue_replies({json({{"questions", {{{"question", "Only one?"}, {"category", "Goals"}}}}}).dump()});
  const json set = post("/api/resumes/from-questions/generate", {{"targetRole", "Producer"}}).json();
  EXPECT_EQ(set["source"], "bank");
  EXPECT_EQ(set["notice"], "The AI provider could not write questions this time, so these are built-in questions.");

  const json answers = json::array({{{"id", "not-a-stored-set-1"}, {"question", "What did you ship?"},
                                     {"category", "Achievements"}, {"answer", "Two titles."}}});
  const auto count = [&] { return stack.client.get("/api/resumes").json().size(); };
  const std::size_t before = count();
  for (const json& reply : {json("a résumé in prose"), json(json({{"experience", "not a list"}}).dump()),
                            json(json::object().dump())}) {
    fake.queue_replies({reply});
    const auto refused = post("/api/resumes/from-questions/synthesize", {{"questionsAndAnswers", answers}});
    EXPECT_EQ(refused.status, 502) << refused.body;
    EXPECT_TRUE(refused.json()["details"].is_string()) << refused.body;
    EXPECT_EQ(refused.json()["context"]["kind"], "bad_response");
  }
  EXPECT_EQ(count(), before) << "nothing stored";
}

TEST_F(ResumeAi, BuilderInputIsCheckedAndErrorsNameTheItem) {
  const json one = {{"id", "x-1"}, {"question", "Q?"}, {"category", "Goals"}, {"answer", "A"}};
  json blank_second = json::array({one, one});
  blank_second[1]["answer"] = "   ";
  struct Case {
    const char* what;
    const char* path;
    json body;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"a blank role", "generate", {{"targetRole", "  "}}, 422, "targetRole: required"},
      {"an unknown level", "generate", {{"targetRole", "Programmer"}, {"experienceLevel", "Guru"}}, 422,
       "experienceLevel must be one of: Entry, Mid, Senior, Lead"},
      {"no answers", "synthesize", {{"questionsAndAnswers", json::array()}}, 422,
       "questionsAndAnswers: must be a non-empty list"},
      {"31 answers", "synthesize", {{"questionsAndAnswers", json::array()}}, 422,
       "questionsAndAnswers: at most 30 items (got 31)"},
      {"a blank answer", "synthesize", {{"questionsAndAnswers", blank_second}}, 422,
       "questionsAndAnswers[1].answer: required"},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    if (c.message.find("31") != std::string::npos)
      for (int i = 0; i < 31; ++i) c.body["questionsAndAnswers"].push_back(one);
    const auto answer = post(std::string("/api/resumes/from-questions/") + c.path, c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.json()["message"], c.message) << answer.body;
    if (std::string(c.path) == "synthesize") EXPECT_EQ(answer.json()["details"], c.message);
  }
}

}  // namespace
}  // namespace tully::testing
