/*
 * Tests AI cover-letter generation end to end against a fake OpenAI-compatible server.
 * GenerationStack points the local-model endpoint at the fake and stores a profile and a résumé.
 * Its `form` builds a request that, when saving, also names the résumé and a job description. Each
 * test sets the fake's next reply, calls generate, then reads the fake's recorded calls to inspect
 * the prompt. It also checks stored letters, XP and the action log through the API. The cases
 * cover saving with a reward, regeneration that stores nothing, malformed or failed model answers
 * mapped to 502 kinds, input refused before any model call, and 409 without a provider.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ai_fake.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

using nlohmann::json;

const char* kDescription =
    "We are hiring a gameplay programmer to build melee combat in Unreal Engine 5 for our next co-op title.";
const char* kGoodAnswer = R"({"greeting": "Dear Northwind team,",
  "paragraphs": ["I build combat systems that feel fair.", "At Blue Harbor I cut load times by 40%."],
  "closing": "Kind regards,\nSam Rivera"})";

// A stack whose local model is the fake, with a profile and a résumé to ground letters in.
struct GenerationStack {
  KeyedStack stack{"tully-letters-generation"};
  // The "local" flavour is why generated letters report their provider as "local".
  AiFake fake{"openai_compatible.mjs", {"--flavour", "local"}};
  std::string resume_id;

  // Members initialise before this body runs, so the fake's base URL exists when it is stored as
  // the endpoint. The résumé id is kept for `form`.
  GenerationStack() {
    expect_ok(stack.client.put("/api/settings/api-keys", {{"localModelEndpoint", fake.base_url()}}));
    expect_ok(stack.client.put("/api/user/profile", {{"name", "Sam Rivera"}, {"email", "sam@example.com"}}));
    resume_id = stack.client
                    .post("/api/resumes", {{"name", "Gameplay résumé"},
                                           {"experience",
                                            {{{"title", "Programmer"}, {"company", "Blue Harbor"},
                                              {"startDate", "2020-01"},
                                              {"achievements", {"Cut load times by 40%"}}}}}})
                    .json()
                    .at("id");
  }
  // An ASSERT in a void helper returns only from the helper; the caller carries on after a
  // failure.
  static void expect_ok(const HttpResult& result) { ASSERT_EQ(result.status, 200) << result.body; }

  HttpResult generate(const json& body) { return stack.client.post("/api/cover-letters/generate", body); }
  // With save false, resumeId and jobInfo are left out. Any grounding beyond the profile must then
  // come from a stored letter for the same role, as the regenerate test checks.
  json form(bool save = true) {
    json body = {{"company", "Northwind Games"}, {"position", "Gameplay Programmer"}, {"template", "technical"},
                 {"save", save}};
    if (save) {
      body["resumeId"] = resume_id;
      body["jobInfo"] = {{"description", kDescription}};
    }
    return body;
  }
  // The user message of the last request the model received.
  std::string last_prompt() {
    // Returns an empty string when the model was never called, so `find`-based checks fail instead
    // of throwing.
    const json calls = fake.calls("/chat/completions");
    if (calls.empty()) return "";
    return calls.back()["body"]["messages"].back()["content"];
  }
  // Counts stored letters by the size of the list the API returns.
  std::size_t letters() { return stack.client.get("/api/cover-letters").json().size(); }
  json progress() { return stack.client.get("/api/gamification/progress").json(); }
  // What a reward changes: XP and the action log.
  json standing() {
    const json p = progress();
    // Comparing this pair before and after a request shows whether any reward was granted.
    return {{"xp", p["xp"]}, {"log", p["stats"]["actionHistory"]}};
  }
};

TEST(CoverLetterGeneration, SaveStoresAGroundedLetterWithItsRewardAndAnswersItWithoutTopLevelContent) {
  GenerationStack s;
  s.fake.answer_with(kGoodAnswer);
  const auto result = s.generate(s.form());
  ASSERT_EQ(result.status, 200) << result.body;
  const json answer = result.json();
  EXPECT_FALSE(answer.contains("content")) << "the client navigates only on coverLetter";
  EXPECT_EQ(answer["message"], "Cover letter generated");
  const json letter = answer["coverLetter"];
  EXPECT_EQ(letter["company"], "Northwind Games");
  EXPECT_EQ(letter["template"], "technical");
  // Composed and split as a first save would store it, so the editor shows no false "Unsaved".
  EXPECT_EQ(letter["content"], json({{"introduction", "Dear Northwind team,"},
                                     {"body", "I build combat systems that feel fair.\n\nAt Blue Harbor I cut load "
                                              "times by 40%."},
                                     {"conclusion", "Kind regards,\nSam Rivera"}}));
  EXPECT_EQ(letter["jobInfo"], json({{"resumeId", s.resume_id}, {"description", kDescription}}));
  EXPECT_EQ(letter["personalInfo"], json({{"name", "Sam Rivera"}, {"email", "sam@example.com"}}));
  EXPECT_EQ(letter["generation"]["provider"], "local");

  const json request = s.fake.calls("/chat/completions").back()["body"];
  // The request asks the model for a JSON-object response.
  EXPECT_EQ(request["response_format"]["type"], "json_object");
  // The résumé achievement, job description, profile name and company must each reach the prompt.
  for (const char* grounding : {"Cut load times by 40%", kDescription, "Sam Rivera", "Northwind Games"})
    EXPECT_NE(s.last_prompt().find(grounding), std::string::npos) << grounding;

  EXPECT_EQ(s.stack.client.get("/api/cover-letters/" + letter["id"].get<std::string>()).json()["content"],
            letter["content"]);
  EXPECT_EQ(s.progress()["stats"]["coverLettersGenerated"], 1);
  EXPECT_EQ(s.progress()["stats"]["actionHistory"].back()["action"], "cover_letter_generated");
  // "regards" appears only in the conclusion, so this hit proves the last section is indexed for
  // search.
  const json hits = s.stack.client.get("/api/search?q=regards").json()["results"];
  ASSERT_EQ(hits.size(), 1u) << "found by a word of its last paragraph";
  EXPECT_EQ(hits[0]["id"], letter["id"]);

  // The same handler answers under /api/ai.
  s.fake.answer_with(kGoodAnswer);
  const auto alias = s.stack.client.post("/api/ai/generate-cover-letter", s.form());
  ASSERT_EQ(alias.status, 200) << alias.body;
  EXPECT_TRUE(alias.json().contains("coverLetter"));
  // Two letters, because both the main route and the alias saved one.
  EXPECT_EQ(s.letters(), 2u);
}

TEST(CoverLetterGeneration, RegenerateStoresNothingAndReusesTheGroundingOfTheLetterForThatRole) {
  GenerationStack s;
  s.fake.answer_with(kGoodAnswer);
  ASSERT_EQ(s.generate(s.form()).status, 200);
  // Snapshot taken after the first saved letter, so a changed standing would mean regeneration
  // granted a reward.
  const json before = s.standing();

  // With no greeting or closing, three paragraphs split as first → introduction, middle → body,
  // last → conclusion.
  s.fake.answer_with(R"({"paragraphs": ["A fresh opening.", "A fresh middle.", "A fresh end."]})");
  json regenerate = s.form(false);
  // Different case and surrounding spaces still match the stored Northwind letter, as the reused
  // résumé and description in the prompt show.
  regenerate["company"] = " NORTHWIND games ";
  regenerate["position"] = "gameplay programmer";
  const auto result = s.generate(regenerate);
  ASSERT_EQ(result.status, 200) << result.body;
  EXPECT_FALSE(result.json().contains("coverLetter"));
  EXPECT_EQ(result.json()["content"],
            json({{"introduction", "A fresh opening."}, {"body", "A fresh middle."}, {"conclusion", "A fresh end."}}));
  EXPECT_NE(s.last_prompt().find("Cut load times by 40%"), std::string::npos) << "the stored letter's résumé";
  EXPECT_NE(s.last_prompt().find(kDescription), std::string::npos) << "the stored letter's description";
  EXPECT_EQ(s.letters(), 1u);
  EXPECT_EQ(s.standing(), before) << "no XP, no log entry";

  // A company with no stored letter leaves only the profile to ground the prompt.
  json other = s.form(false);
  other["company"] = "Other Studio";
  ASSERT_EQ(s.generate(other).status, 200);
  EXPECT_EQ(s.last_prompt().find(kDescription), std::string::npos);
  EXPECT_NE(s.last_prompt().find("Sam Rivera"), std::string::npos) << "the profile alone";
}

TEST(CoverLetterGeneration, UnusableAnswersAndProviderFailuresStoreNothingAndAwardNothing) {
  GenerationStack s;
  // A short request timeout lets the "silent" case end as a timeout quickly.
  ASSERT_EQ(s.stack.client.put("/api/settings", {{"aiRequestTimeoutSeconds", 5}}).status, 200);
  const json before = s.standing();
  std::string nine;
  // Builds nine quoted "Paragraph." entries joined by commas; the first gets no leading comma.
  for (int i = 0; i < 9; ++i) nine += (i ? "," : "") + std::string("\"Paragraph.\"");
  struct Case {
    const char* name;
    std::string answer, finish, scenario;
    std::string kind, message;
  };
  // An empty answer means no reply is scripted and `scenario` forces a failure instead. `finish`
  // "length" marks a reply cut at the token limit. One and nine paragraphs are refused, while two
  // and three are accepted elsewhere.
  const std::vector<Case> cases = {
      {"not JSON", "Dear team, here is your letter.", "", "", "bad_response", "the answer was not JSON"},
      {"no paragraphs", R"({"greeting": "Hi"})", "", "", "bad_response", "no list of paragraphs"},
      {"one paragraph", R"({"paragraphs": ["Only one."]})", "", "", "bad_response", "1 paragraph,"},
      {"nine paragraphs", R"({"paragraphs": [)" + nine + "]}", "", "", "bad_response", "9 paragraphs"},
      {"an empty paragraph", R"({"paragraphs": ["One.", "  "]})", "", "", "bad_response", "paragraph 2 is empty"},
      {"a number in the list", R"({"paragraphs": ["One.", 7]})", "", "", "bad_response", "paragraph 2 is not a text"},
      {"an over-long paragraph", R"({"paragraphs": ["One.", ")" + std::string(3001, 'x') + "\"]}", "", "",
       "bad_response", "longer than 3000 characters"},
      {"cut off at the token limit", R"({"greeting": "Dear team,", "paragraphs": ["One.", "Two is cu)", "length", "",
       "bad_response", "cut off"},
      {"a provider error", "", "", "server-error", "provider_error", "server error"},
      {"rate limited", "", "", "rate-limited", "rate_limited", "limiting requests"},
      {"no answer in time", "", "", "silent", "timeout", "did not answer in time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting clears the previous case's scripted reply and forced scenario so they don't carry
    // over.
    s.fake.reset();
    if (!c.answer.empty()) s.fake.answer_with(c.answer, c.finish);
    if (!c.scenario.empty()) s.fake.force(c.scenario);
    const auto result = s.generate(s.form());
    EXPECT_EQ(result.status, 502) << result.body;
    const json error = result.json();
    EXPECT_EQ(error["error"], "ai_provider_failed");
    EXPECT_EQ(error["details"]["kind"], c.kind);
    EXPECT_NE(error["message"].get<std::string>().find(c.message), std::string::npos) << error["message"];
    // Only unusable answers point the user at choosing another model; transport failures don't.
    if (c.kind == "bad_response")
      EXPECT_NE(error["message"].get<std::string>().find("choose another model for Cover Letter in Settings"),
                std::string::npos);
  }
  s.fake.reset();
  EXPECT_EQ(s.letters(), 0u);
  EXPECT_EQ(s.standing(), before);
  EXPECT_EQ(s.stack.client.get("/api/stats/dashboard").json()["coverLetters"]["count"], 0);

  // A reply wrapped in one json code fence is still accepted.
  s.fake.answer_with(std::string("```json\n") + kGoodAnswer + "\n```");
  EXPECT_EQ(s.generate(s.form()).status, 200) << "one surrounding code fence is taken off";
}

TEST(CoverLetterGeneration, BadInputsAreRefusedBeforeTheModelIsAskedAndUnknownAddressIdsAreNamed) {
  GenerationStack s;
  struct Case {
    const char* name;
    json change;
    std::string field;
  };
  // The description is refused at 49 and at 20,001 characters, and a one-letter company is
  // refused.
  const std::vector<Case> cases = {
      {"an unknown résumé", {{"resumeId", "00000000-0000-4000-8000-000000000000"}}, "resumeId"},
      {"a short description", {{"jobInfo", {{"description", std::string(49, 'd')}}}}, "jobInfo.description"},
      {"a description over 20,000 characters", {{"jobInfo", {{"description", std::string(20'001, 'd')}}}},
       "jobInfo.description"},
      {"a one-letter company", {{"company", "N"}}, "company"},
      {"an unknown template", {{"template", "fancy"}}, "template"},
      {"save not a boolean", {{"save", "yes"}}, "save"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json body = s.form();
    // `update` merges the change over the valid form, replacing jobInfo whole when it is changed.
    body.update(c.change);
    const auto result = s.generate(body);
    EXPECT_EQ(result.status, 422) << result.body;
    EXPECT_EQ(result.json()["details"]["errors"][0]["field"], c.field);
  }
  // None of the refused requests reached the model.
  EXPECT_TRUE(s.fake.calls("/chat/completions").empty());
  s.fake.answer_with(kGoodAnswer);
  // The same form succeeds after the refusals, so the résumé it names was found all along.
  EXPECT_EQ(s.generate(s.form()).status, 200) << "the résumé chosen in the dialog is there";

  // Unknown job and studio ids don't block generation: they are named in the message and kept in
  // the letter's jobInfo.
  json body = s.form();
  body["jobId"] = "job-from-the-address";
  body["studioId"] = "studio-from-the-address";
  const auto named = s.generate(body);
  ASSERT_EQ(named.status, 200) << named.body;
  const std::string message = named.json()["message"];
  EXPECT_NE(message.find("job-from-the-address"), std::string::npos) << message;
  EXPECT_NE(message.find("studio-from-the-address"), std::string::npos) << message;
  EXPECT_EQ(named.json()["coverLetter"]["jobInfo"]["jobId"], "job-from-the-address");
  EXPECT_EQ(named.json()["coverLetter"]["jobInfo"]["studioId"], "studio-from-the-address");
}

TEST(CoverLetterGeneration, WithoutAnAiProviderTheAnswerNamesTheSettingToFill) {
  // This stack has no local-model endpoint set, so no AI provider is configured.
  KeyedStack stack{"tully-letters-no-ai"};
  const auto result = stack.client.post("/api/cover-letters/generate",
                                        {{"company", "Northwind"}, {"position", "Gameplay Programmer"}, {"save", true}});
  EXPECT_EQ(result.status, 409) << result.body;
  EXPECT_EQ(result.json()["error"], "ai_not_configured");
  EXPECT_NE(result.json()["message"].get<std::string>().find("Settings"), std::string::npos);
  EXPECT_EQ(stack.client.get("/api/cover-letters").json().size(), 0u);
}

}  // namespace
}  // namespace tully::testing
