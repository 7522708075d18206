/*
 * Exercises the résumé-to-job match route end to end on a test stack. The JobMatch fixture
 * installs a résumé text reader backed by an in-memory map, ingests six postings straight into the
 * database, and sets the profile's location and level through the API. TearDown removes the reader
 * again. The tests then cover local scoring, how the stored result reaches job reads and
 * recommendations, input refusals, falling back when an AI provider is unusable, merging an AI
 * reply, and rescoring after the catalogue changes. A separate test installs no reader and matches
 * a résumé created through the résumé routes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>

#include "domain/jobs/ingest.hpp"
#include "domain/jobs/resume_match.hpp"
#include "domain/jobs/resume_text.hpp"
#include "support/ai_fake.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

using nlohmann::json;

// Six jobs and one résumé: an Unreal gameplay programmer in Los Angeles.
class JobMatch : public ::testing::Test {
 protected:
  // Each test gets its own fixture object, and with it its own KeyedStack under this key.
  KeyedStack stack{"tully-jobs-match"};
  // The "blank" entry holds only spaces, so the refusal test can expect 422 for a résumé with no
  // text. An id missing from the map makes the reader return nullopt, which the route reports as
  // 404.
  std::map<std::string, std::string> resumes = {
      {"resume-1",
       "Gameplay programmer, 6 years. C++ and Unreal Engine on two shipped shooters; Perforce, Python tools. "
       "Los Angeles."},
      {"blank", "   "}};

  void SetUp() override {
    // The lambda captures this and reads the fixture's map, so TearDown must reset the reader
    // before the fixture is destroyed.
    domain::set_resume_text_reader([this](store::Database&, std::string_view id) -> std::optional<std::string> {
      const auto it = resumes.find(std::string(id));
      return it == resumes.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
    // Each row holds a title, a location and a description. The first row shares C++, Unreal
    // Engine, Perforce and the city with the résumé. The last row shares no term with it.
    const std::vector<std::array<std::string, 3>> jobs = {
        {"Senior Gameplay Programmer", "Los Angeles", "C++ and Unreal Engine for our shooter, Perforce."},
        {"Gameplay Programmer", "Remote", "Unreal Engine and C++ gameplay systems."},
        {"Junior Unity Developer", "Stockholm", "Unity and C# for mobile puzzle games."},
        {"Technical Artist", "Montreal", "Maya, Substance Painter and Python tools for artists."},
        {"Principal Engine Programmer", "Berlin", "C++ engine architecture, Vulkan and DirectX."},
        {"Accountant", "London", "Ledgers and spreadsheets."}};
    // The fourth field is the completeness flag that JobRecommendations passes as complete.
    // Postings are appended below.
    domain::PostingBatch batch{"greenhouse", "fixture", "Studio", true, {}};
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      domain::RawPosting p;
      // The row index becomes the external id ("0" to "5"), which keeps each id unique within the
      // batch.
      p.external_id = std::to_string(i);
      p.title = jobs[i][0];
      p.location = jobs[i][1];
      // Ingest takes HTML, so the plain text is wrapped in a paragraph.
      p.description_html = "<p>" + jobs[i][2] + "</p>";
      p.posted_at = "2026-03-01T00:00:00Z";
      batch.postings.push_back(p);
    }
    // This fills the catalogue directly, so no job board or refresh route is involved.
    domain::ingest_postings(stack.running.stack->services().db, batch);
    // The profile supplies the location and experience parts of the breakdown. The senior job in
    // the same city is then expected to score 100 on both.
    stack.client.put("/api/user/profile", {{"location", "Los Angeles"}, {"gamingExperience", {{"experienceLevel", "senior"}}}});
  }
  void TearDown() override { domain::set_resume_text_reader(nullptr); }

  HttpResult match(const json& body) { return stack.client.post("/api/ai/match-jobs", body); }
  std::string title_of(const std::string& id) { return stack.client.get("/api/jobs/" + id).json()["title"]; }
};

TEST_F(JobMatch, ScoresLocallyStoresTheRunAndFeedsTheJobsAndRecommendations) {
  const auto answer = match({{"resumeId", "resume-1"}});
  ASSERT_EQ(answer.status, 200) << answer.body;
  const json result = answer.json();
  EXPECT_EQ(result["method"], "local");
  EXPECT_EQ(result["notice"], "No AI provider is configured for job matching, so the scores are local.");
  const json matches = result["matches"];
  ASSERT_GE(matches.size(), 3u);
  EXPECT_EQ(title_of(matches[0]["jobId"]), "Senior Gameplay Programmer");
  // All three parts are 100 for the first job: its title says Senior, its location matches, and
  // every résumé skill it asks for is present.
  EXPECT_EQ(matches[0]["breakdown"], json({{"skills", 100}, {"experience", 100}, {"location", 100}}));
  EXPECT_EQ(matches[0]["matchedSkills"], json::array({"C++", "Unreal Engine", "Perforce"}));
  // Jobs that share no term with the résumé are left out of the matches entirely, not listed with
  // a low score.
  for (const auto& m : matches) EXPECT_NE(title_of(m["jobId"]), "Accountant");  // shares no term with the résumé
  // Scores must not increase down the list. For example, 90 followed by 90 passes, but 80 followed
  // by 90 fails.
  for (std::size_t i = 1; i < matches.size(); ++i) EXPECT_GE(matches[i - 1]["score"], matches[i]["score"]);

  // The jobs carry the latest résumé match; recommendations follow it, without applied jobs.
  const json job = stack.client.get("/api/jobs/" + matches[0]["jobId"].get<std::string>()).json();
  // The job record carries the score from the latest résumé match.
  EXPECT_EQ(job["matchScore"], matches[0]["score"]);
  EXPECT_EQ(job["missingSkills"], json::array());
  // Applying to the best match should drop it from recommendations, so the next check expects the
  // second match to lead.
  stack.client.post("/api/jobs/apply", {{"jobId", matches[0]["jobId"]}, {"notes", ""}});
  const json recommended = stack.client.get("/api/jobs/recommendations").json()["recommendations"];
  ASSERT_FALSE(recommended.empty());
  EXPECT_EQ(recommended[0]["id"], matches[1]["jobId"]);
  EXPECT_TRUE(recommended[0].contains("matchScore"));
}

// The list sends most records as stored and builds the others; either way each entry is the job as read alone.
TEST_F(JobMatch, EveryListedJobIsTheJobAsReadAloneWithItsMatchAndCurrentEnrichment) {
  // A match run first gives some jobs match fields, so the list mixes jobs with and without them.
  ASSERT_EQ(match({{"resumeId", "resume-1"}}).status, 200);
  auto& db = stack.running.stack->services().db;
  const json listed = stack.client.get("/api/jobs").json()["jobs"];
  ASSERT_EQ(listed.size(), 6u);
  // One job with an enrichment of its current text, one with an enrichment of text it no longer has.
  db.transaction([&] {
    // Job 0 gets an enrichment keyed by its current content hash, and job 1 one keyed by a hash it
    // no longer has. Only job 0's enrichment should appear in the list.
    for (const auto& [index, hash] : {std::pair{0, listed[0]["contentHash"].get<std::string>()}, {1, "old"}})
      db.prepare("INSERT INTO job_enrichments(job_id, content_hash, enrichment) VALUES (?1, ?2, ?3)")
          .bind(1, listed[index]["id"].get<std::string>())
          .bind(2, hash)
          .bind(3, R"({"summary": "Ships shooters."})")
          .run();
  });
  const json jobs = stack.client.get("/api/jobs").json()["jobs"];
  ASSERT_EQ(jobs.size(), 6u);
  std::size_t with_match = 0;
  for (const auto& job : jobs) {
    // Every list entry must equal the single-job read field for field, whatever path built it.
    EXPECT_EQ(job, stack.client.get("/api/jobs/" + job["id"].get<std::string>()).json());
    // contains returns a bool, which adds as 0 or 1 to the count.
    with_match += job.contains("matchScore");
  }
  EXPECT_EQ(jobs[0]["enrichment"], json({{"summary", "Ships shooters."}}));
  EXPECT_FALSE(jobs[1].contains("enrichment"));
  EXPECT_GE(with_match, 3u);
  // Fewer than six shows that at least one job, the accountant, is left without a match.
  EXPECT_LT(with_match, 6u);  // the accountant shares no term with the résumé
}

TEST_F(JobMatch, RefusesWhatItCannotMatch) {
  struct Case {
    const char* name;
    json body;
    int status;
  };
  // The cases run in order on one stack. A malformed id (422) is told apart from an unknown id
  // (404).
  const Case cases[] = {
      {"missing resumeId", json::object(), 422},
      {"resumeId not text", {{"resumeId", 4}}, 422},
      {"unknown résumé", {{"resumeId", "nope"}}, 404},
      {"résumé without text", {{"resumeId", "blank"}}, 422},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(match(c.body).status, c.status);
  }
  // The blank résumé is refused with a readable message, not just a status code.
  EXPECT_EQ(match({{"resumeId", "blank"}}).json()["message"], "This résumé has no text to match yet.");
}

TEST_F(JobMatch, AnUnusableOrDeadProviderLeavesTheLocalResult) {
  // The fake answers chat completions with prose, so its reply cannot be parsed as the requested
  // JSON.
  AiFake fake{"openai_compatible.mjs", {"--flavour", "local"}};  // its answer is prose, not the JSON asked for
  // Pointing the local model endpoint at the fake counts as a configured provider.
  ASSERT_EQ(stack.client.put("/api/settings/api-keys", {{"localModelEndpoint", fake.base_url()}}).status, 200);
  json result = match({{"resumeId", "resume-1"}}).json();
  EXPECT_EQ(result["method"], "local");
  EXPECT_EQ(result["notice"], "The AI's answer could not be used, so the scores are local.");
  // One call: an unusable answer falls back to local scores without retrying.
  EXPECT_EQ(fake.calls("/chat/completions").size(), 1u);
  EXPECT_FALSE(result["matches"].empty());

  // An endpoint that does not answer makes the call itself fail. That gives a different notice
  // from an answer that cannot be used.
  ASSERT_EQ(stack.client.put("/api/settings/api-keys", {{"localModelEndpoint", "http://127.0.0.1:9/v1"}}).status, 200);
  result = match({{"resumeId", "resume-1"}}).json();
  EXPECT_EQ(result["method"], "local");
  EXPECT_EQ(result["notice"], "The AI provider could not refine the match, so the scores are local.");
  EXPECT_FALSE(result["matches"].empty());
}

TEST_F(JobMatch, AnAiAnswerRefinesTheBestMatchesAndKeepsOnlyItsValidEntries) {
  const json local = match({{"resumeId", "resume-1"}}).json()["matches"];
  ASSERT_GE(local.size(), 3u);
  // The local top three are captured first, so the AI reply can refer to real ids that were sent
  // to it.
  const std::string best = local[0]["jobId"], second = local[1]["jobId"], third = local[2]["jobId"];
  AiFake fake{"openai_compatible.mjs", {"--flavour", "local"}};
  ASSERT_EQ(stack.client.put("/api/settings/api-keys", {{"localModelEndpoint", fake.base_url()}}).status, 200);
  // The reply mixes four cases. The second job gets a fractional score and a padded explanation.
  // The best job gets a score with no explanation. The third gets an out-of-range score. The last
  // entry names an id the prompt never held.
  fake.reply(json({{"matches",
                    {{{"jobId", second}, {"score", 96.6}, {"explanation", "  Ships Unreal shooters remotely.  "}},
                     {{"jobId", best}, {"score", 71}},
                     {{"jobId", third}, {"score", 140}, {"explanation", "out of range"}},
                     {{"jobId", "not-a-job-it-was-given"}, {"score", 99}, {"explanation", "invented"}}}}})
                 .dump());

  const json result = match({{"resumeId", "resume-1"}}).json();
  EXPECT_EQ(result["method"], "ai");
  EXPECT_EQ(result["provider"], "local");
  EXPECT_FALSE(result["model"].get<std::string>().empty());
  EXPECT_FALSE(result.contains("notice"));
  std::map<std::string, json> by_id;
  for (const auto& m : result["matches"]) by_id[m["jobId"]] = m;
  EXPECT_FALSE(by_id.contains("not-a-job-it-was-given"));
  EXPECT_EQ(result["matches"][0]["jobId"], second);  // the AI's score reorders the answer
  // 96.6 is rounded to 97, and the explanation's surrounding spaces are trimmed.
  EXPECT_EQ(by_id[second]["score"], 97);
  EXPECT_EQ(by_id[second]["explanation"], "Ships Unreal shooters remotely.");
  EXPECT_EQ(by_id[best]["score"], 71);
  EXPECT_FALSE(by_id[best].contains("explanation"));
  // The third job's score of 140 is out of range, so its local score stays. Its explanation is
  // dropped along with it.
  EXPECT_EQ(by_id[third]["score"], local[2]["score"]);  // an out-of-range score is ignored
  EXPECT_FALSE(by_id[third].contains("explanation"));

  // The job records carry the refinement; the prompt held the résumé and the ids it may answer with.
  const json job = stack.client.get("/api/jobs/" + second).json();
  // The stored job record carries the refined score and explanation, not only the response.
  EXPECT_EQ(job["matchScore"], 97);
  EXPECT_EQ(job["matchExplanation"], "Ships Unreal shooters remotely.");
  const json sent = fake.calls("/chat/completions").back()["body"];
  // The request asks for a JSON object reply.
  EXPECT_EQ(sent["response_format"]["type"], "json_object");
  const std::string user = sent["messages"].back()["content"];
  EXPECT_NE(user.find("Gameplay programmer, 6 years."), std::string::npos);
  // The user message must contain the résumé text and the candidate job ids.
  EXPECT_NE(user.find(second), std::string::npos);
}

// After the first match, a new and closer posting arrives from another source. The latest match is
// then rescored against the current catalogue and profile.
TEST_F(JobMatch, TheLatestMatchFollowsTheCatalogueAfterItChanges) {
  ASSERT_EQ(match({{"resumeId", "resume-1"}}).status, 200);
  store::Database& db = stack.running.stack->services().db;
  domain::RawPosting p;
  p.external_id = "new";
  p.title = "Senior Unreal Gameplay Engineer";
  p.location = "Los Angeles";
  p.description_html = "<p>C++, Unreal Engine and Perforce on our next shooter.</p>";
  p.posted_at = "2026-03-05T00:00:00Z";
  // This batch comes from a different source and key, so it adds to the existing postings rather
  // than replacing them.
  domain::ingest_postings(db, {"lever", "other", "Other Studio", true, {p}});
  // The rescore uses the workspace's current profile, so location and level still count.
  domain::rescore_latest_resume_match(db, stack.running.stack->services().workspace.profile());
  const json jobs = stack.client.get("/api/jobs").json()["jobs"];
  // The new posting is the most recent, so it leads the list. It must carry match fields it did
  // not have before the rescore.
  ASSERT_EQ(jobs[0]["title"], "Senior Unreal Gameplay Engineer");
  EXPECT_TRUE(jobs[0].contains("matchScore"));
  EXPECT_EQ(jobs[0]["matchedSkills"], json::array({"C++", "Unreal Engine", "Perforce"}));
}

}  // namespace
}  // namespace tully::testing

namespace tully::testing {
namespace {

// A résumé stored through the résumé routes is what the match reads (no stand-in reader).
TEST(JobMatchStoredResume, MatchesAResumeFromTheLibrary) {
  // No reader is installed here, so the match reads the text of the résumé stored through the API.
  KeyedStack stack{"tully-jobs-match-stored"};
  domain::PostingBatch batch{"lever", "fixture", "Studio", true, {}};
  const std::vector<std::pair<std::string, std::string>> jobs = {
      {"Senior Gameplay Programmer", "C++ and Unreal Engine for our shooter, Perforce."},
      {"Junior Unity Developer", "Unity and C# for mobile puzzle games."},
      {"Accountant", "Ledgers and spreadsheets."}};
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    domain::RawPosting p;
    p.external_id = std::to_string(i);
    p.title = jobs[i].first;
    p.location = "Remote";
    p.description_html = "<p>" + jobs[i].second + "</p>";
    p.posted_at = "2026-03-01T00:00:00Z";
    batch.postings.push_back(p);
  }
  domain::ingest_postings(stack.running.stack->services().db, batch);
  // The résumé's skills come from its experience entry (technologies and description), not from a
  // profile.
  const auto created = stack.client.post(
      "/api/resumes",
      {{"name", "Gameplay"},
       {"personalInfo", {{"name", "Sam Doe"}}},
       {"experience", {{{"title", "Gameplay Programmer"}, {"company", "Old Studio"}, {"startDate", "2019-01"},
                        {"technologies", {"Unreal Engine", "C++"}}, {"description", "Combat systems; Perforce."}}}}});
  ASSERT_EQ(created.status, 201) << created.body;

  const auto answer = stack.client.post("/api/ai/match-jobs", {{"resumeId", created.json()["id"]}});
  ASSERT_EQ(answer.status, 200) << answer.body;
  const json result = answer.json();
  EXPECT_EQ(result["resumeId"], created.json()["id"]);
  ASSERT_FALSE(result["matches"].empty());
  const json best = stack.client.get("/api/jobs/" + result["matches"][0]["jobId"].get<std::string>()).json();
  EXPECT_EQ(best["title"], "Senior Gameplay Programmer");
  const json skills = result["matches"][0]["matchedSkills"];
  EXPECT_NE(std::find(skills.begin(), skills.end(), "Unreal Engine"), skills.end()) << skills;
  // A well-formed id that matches no stored résumé still returns 404.
  EXPECT_EQ(stack.client.post("/api/ai/match-jobs", {{"resumeId", "00000000-0000-4000-8000-000000000000"}}).status,
            404);
}

}  // namespace
}  // namespace tully::testing
