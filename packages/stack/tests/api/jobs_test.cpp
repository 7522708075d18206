/*
 * Covers the job routes on a catalogue of three postings ingested in SetUp. SetUp stores their ids
 * newest first, and the tests index into those ids. The tests cover listing with limit validation,
 * reading single jobs, idempotent saving, applying and status updates, and how each action shows
 * in progress, action history and dashboard counts. They also check that saved jobs and
 * applications survive a settings export and import. A second fixture, JobRecommendations, ingests
 * keyed batches with a chosen completeness flag to test recommendation ranking against the
 * profile.
 */
#include <gtest/gtest.h>

#include <array>

#include "domain/jobs/ingest.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

using nlohmann::json;

class JobRoutes : public ::testing::Test {
 protected:
  KeyedStack stack{"tully-jobs"};

  void SetUp() override {
    // One company and one complete batch. Posting i gets a later date than posting i-1.
    domain::PostingBatch batch{"greenhouse", "riot", "Riot Games", true, {}};
    for (int i = 0; i < 3; ++i) {
      domain::RawPosting p;
      p.external_id = std::to_string(i);
      p.title = std::vector<std::string>{"Gameplay Programmer", "Level Designer", "Technical Artist"}[i];
      p.location = "Los Angeles";
      p.description_html = "<p>Unreal Engine and C++ for our PC games.</p>";
      // Later indexes are posted later, so the list returns them in reverse order.
      p.posted_at = "2026-03-0" + std::to_string(i + 1) + "T10:00:00Z";
      batch.postings.push_back(p);
    }
    // Three new external ids, so all three are added.
    ASSERT_EQ(domain::ingest_postings(stack.running.stack->services().db, batch).added, 3);
    const auto listed = stack.client.get("/api/jobs");
    ASSERT_EQ(listed.status, 200) << listed.body;
    const json jobs = listed.json()["jobs"];
    for (const auto& job : jobs) ids.push_back(job["id"]);
    ASSERT_EQ(ids.size(), 3u) << listed.body;
  }

  json progress() { return stack.client.get("/api/gamification/progress").json(); }
  json dashboard_jobs() { return stack.client.get("/api/stats/dashboard").json()["jobs"]; }
  // Counts how many times the given action appears in the progress action history.
  int logged(const std::string& action) {
    int count = 0;
    const json history = progress()["stats"]["actionHistory"];
    for (const auto& entry : history) count += entry["action"] == action;
    return count;
  }

  std::vector<std::string> ids;  // newest first: Technical Artist, Level Designer, Gameplay Programmer
};

TEST_F(JobRoutes, ListsOpenJobsNewestFirstWithinTheLimit) {
  ASSERT_EQ(ids.size(), 3u);
  // limit=2 keeps the two newest of the three jobs.
  const json jobs = stack.client.get("/api/jobs?limit=2&remote=true").json()["jobs"];
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0]["title"], "Technical Artist");
  EXPECT_EQ(jobs[1]["title"], "Level Designer");
  // Each value is refused with 422 and the field named limit: zero, a value above the allowed
  // range, a fraction, a word, and an empty value.
  for (const char* bad : {"0", "2001", "1.5", "ten", ""}) {
    SCOPED_TRACE(bad);
    const auto answer = stack.client.get(std::string("/api/jobs?limit=") + bad);
    EXPECT_EQ(answer.status, 422);
    EXPECT_EQ(answer.json()["details"]["field"], "limit");
  }
}

TEST_F(JobRoutes, AnUnknownIdIsAJobNotFoundRecord) {
  const auto known = stack.client.get("/api/jobs/" + ids[0]);
  EXPECT_EQ(known.json()["title"], "Technical Artist");
  const auto unknown = stack.client.get("/api/jobs/no-such-job");
  EXPECT_EQ(unknown.status, 200);
  EXPECT_EQ(unknown.json(), json({{"id", "no-such-job"}, {"found", false}}));
  // ".." is refused as a path rather than looked up as a job id.
  EXPECT_EQ(stack.client.get("/api/jobs/..").status, 400);
}

TEST_F(JobRoutes, SavingIsIdempotentAndEarnsOncePerJob) {
  const auto first = stack.client.post("/api/jobs/save", {{"jobId", ids[0]}});
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.json()["job"]["id"], ids[0]);
  const auto again = stack.client.post("/api/jobs/save", {{"jobId", ids[0]}});
  // Saving an already saved job returns the same saved record instead of creating another.
  EXPECT_EQ(again.json()["id"], first.json()["id"]);
  EXPECT_EQ(logged("job_saved"), 1);
  // XP is captured after the first save, so the later re-save can be checked to award nothing.
  const std::int64_t xp = progress()["xp"];

  // Unsave and save again: saved again, no second reward.
  EXPECT_EQ(stack.client.request("DELETE", "/api/jobs/save/" + ids[0]).json(), json({{"success", true}, {"id", ids[0]}}));
  // Deleting a save that no longer exists still answers 200.
  EXPECT_EQ(stack.client.request("DELETE", "/api/jobs/save/" + ids[0]).status, 200);  // not saved: still success
  EXPECT_EQ(dashboard_jobs()["saved"], 0);
  stack.client.post("/api/jobs/save", {{"jobId", ids[0]}});
  EXPECT_EQ(logged("job_saved"), 1);
  EXPECT_EQ(progress()["xp"], xp);

  stack.client.post("/api/jobs/save", {{"jobId", ids[1]}});
  const json saved = stack.client.get("/api/jobs/saved").json();
  ASSERT_EQ(saved.size(), 2u);
  // The most recent save is listed first.
  EXPECT_EQ(saved[0]["jobId"], ids[1]);  // newest first
  EXPECT_EQ(dashboard_jobs()["saved"], 2);
  EXPECT_EQ(logged("job_saved"), 2);
}

TEST_F(JobRoutes, RefusedWritesNameTheFieldAndChangeNothing) {
  struct Case {
    const char* name;
    const char* method;
    std::string path, body;
    int status;
    const char* field;
  };
  // A 20,001-character string, dumped as a JSON string literal so it can be spliced into a raw
  // body.
  const std::string long_notes = json(std::string(20'001, 'n')).dump();
  // Bodies are raw strings, so malformed JSON and wrongly typed fields reach the server. An
  // unknown status gives 422 before any lookup, while a valid status for an unknown application
  // gives 404.
  const Case cases[] = {
      {"save without jobId", "POST", "/api/jobs/save", "{}", 422, "jobId"},
      {"blank jobId", "POST", "/api/jobs/save", R"({"jobId": "  "})", 422, "jobId"},
      {"jobId not text", "POST", "/api/jobs/save", R"({"jobId": 7})", 422, "jobId"},
      {"unknown job", "POST", "/api/jobs/save", R"({"jobId": "nope"})", 404, nullptr},
      {"apply to unknown job", "POST", "/api/jobs/apply", R"({"jobId": "nope", "notes": ""})", 404, nullptr},
      {"notes not text", "POST", "/api/jobs/apply", R"({"jobId": "x", "notes": 5})", 422, "notes"},
      {"notes too long", "POST", "/api/jobs/apply", R"({"jobId": "x", "notes": )" + long_notes + "}", 422, "notes"},
      {"unknown status", "PUT", "/api/jobs/apply/whatever", R"({"status": "hired"})", 422, "status"},
      {"unknown application", "PUT", "/api/jobs/apply/whatever", R"({"status": "offered"})", 404, nullptr},
      {"malformed", "POST", "/api/jobs/save", R"({"jobId": )", 400, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = stack.client.request(c.method, c.path, c.body);
    EXPECT_EQ(answer.status, c.status);
    if (c.field) EXPECT_EQ(answer.json()["details"]["field"], c.field);
  }
  // No refused write may award XP, log an action or change the dashboard counts.
  EXPECT_EQ(progress()["xp"], 0);
  EXPECT_TRUE(progress()["stats"]["actionHistory"].empty());
  EXPECT_EQ(dashboard_jobs(), json({{"saved", 0}, {"applied", 0}, {"interviewing", 0}, {"offered", 0}}));
}

TEST_F(JobRoutes, ApplicationsKeepNotesHistoryAndOneRewardPerJob) {
  const auto applied = stack.client.post("/api/jobs/apply", {{"jobId", ids[0]}, {"notes", "  Referred by Sam. "}});
  ASSERT_EQ(applied.status, 200);
  const json application = applied.json();
  // Notes are stored exactly as sent, including leading and trailing spaces.
  EXPECT_EQ(application["notes"], "  Referred by Sam. ");  // exactly as typed
  EXPECT_EQ(application["status"], "applied");
  const std::string id = application["id"];

  struct Step {
    const char* name;
    json body;
    std::string notes;
  };
  // The steps run in order on the same application. Repeating the notes or sending empty notes
  // changes nothing, while new notes are appended after a blank line.
  const Step steps[] = {
      {"same notes again change nothing", {{"jobId", ids[0]}, {"notes", "  Referred by Sam. "}}, "  Referred by Sam. "},
      {"empty notes change nothing", {{"jobId", ids[0]}, {"notes", ""}}, "  Referred by Sam. "},
      {"new notes are appended", {{"jobId", ids[0]}, {"notes", "Call Friday"}}, "  Referred by Sam. \n\nCall Friday"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    const json again = stack.client.post("/api/jobs/apply", s.body).json();
    EXPECT_EQ(again["id"], id);
    EXPECT_EQ(again["duplicate"], true);
    EXPECT_EQ(again["notes"], s.notes);
  }

  auto put = [&](const json& body) { return stack.client.put("/api/jobs/apply/" + id, body).json(); };
  put({{"status", "interviewing"}});
  // Setting the status it already has adds no history entry.
  put({{"status", "interviewing"}});  // the same status: no history entry
  EXPECT_EQ(dashboard_jobs(), json({{"saved", 0}, {"applied", 1}, {"interviewing", 1}, {"offered", 0}}));
  // Notes sent with a status update replace the stored notes instead of being appended.
  const json withdrawn = put({{"status", "withdrawn"}, {"notes", "Took another offer"}});
  EXPECT_EQ(withdrawn["notes"], "Took another offer");

  // Applying again to a withdrawn application returns it to applied; no second reward.
  const json back = stack.client.post("/api/jobs/apply", {{"jobId", ids[0]}, {"notes", ""}}).json();
  EXPECT_EQ(back["status"], "applied");
  std::vector<std::string> history;
  for (const auto& h : back["history"]) history.push_back(h["status"]);
  // Four history entries: applied, interviewing, withdrawn, then applied again.
  EXPECT_EQ(history, (std::vector<std::string>{"applied", "interviewing", "withdrawn", "applied"}));
  // Applying to the same job again after withdrawing earns nothing more.
  EXPECT_EQ(logged("job_applied"), 1);

  stack.client.post("/api/jobs/apply", {{"jobId", ids[1]}, {"notes", ""}});
  EXPECT_EQ(stack.client.get("/api/jobs/applications").json().size(), 2u);
  EXPECT_EQ(dashboard_jobs(), json({{"saved", 0}, {"applied", 2}, {"interviewing", 0}, {"offered", 0}}));
  // One of two applications reached an interview.
  EXPECT_EQ(stack.client.get("/api/stats/career").json()["applicationSuccessRate"], 50);
  EXPECT_EQ(logged("job_applied"), 2);
}


TEST_F(JobRoutes, SavedJobsAndApplicationsSurviveABackupIntoAnotherWorkspace) {
  stack.client.post("/api/jobs/save", {{"jobId", ids[0]}});
  const std::string application =
      stack.client.post("/api/jobs/apply", {{"jobId", ids[1]}, {"notes", "Portfolio sent"}}).json()["id"];
  stack.client.put("/api/jobs/apply/" + application, {{"status", "offered"}});
  const json backup = stack.client.get("/api/settings/export").json();
  ASSERT_TRUE(backup.contains("jobs"));

  // A second stack with its own key stands in for another workspace that receives the backup.
  KeyedStack other{"tully-jobs-import"};
  ASSERT_EQ(other.client.post("/api/settings/import", backup).status, 200);
  const json saved = other.client.get("/api/jobs/saved").json();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]["job"]["title"], "Technical Artist");
  // The imported job is not listed by any board in this workspace, so it reads as closed.
  EXPECT_TRUE(saved[0]["job"].contains("closedAt"));  // not listed by a board here until a refresh
  const json applications = other.client.get("/api/jobs/applications").json();
  ASSERT_EQ(applications.size(), 1u);
  EXPECT_EQ(applications[0]["id"], application);
  EXPECT_EQ(applications[0]["notes"], "Portfolio sent");
  EXPECT_EQ(applications[0]["history"].size(), 2u);
  EXPECT_EQ(other.client.get("/api/stats/dashboard").json()["jobs"],
            json({{"saved", 1}, {"applied", 1}, {"interviewing", 0}, {"offered", 1}}));
  // Searchable by title and by company, and the rewards stay earned.
  EXPECT_EQ(other.client.get("/api/search?q=technical%20artist").json()["results"].size(), 1u);
  // Both imported jobs belong to the same company, so the company query finds two.
  EXPECT_EQ(other.client.get("/api/search?q=riot").json()["results"].size(), 2u);
  const json xp = other.client.get("/api/gamification/progress").json()["xp"];
  other.client.request("DELETE", "/api/jobs/save/" + ids[0]);
  other.client.post("/api/jobs/save", {{"jobId", ids[0]}});
  other.client.post("/api/jobs/apply", {{"jobId", ids[1]}, {"notes", ""}});
  // Unsaving, saving and applying again after the import earn no XP, because the rewards came
  // across with the backup.
  EXPECT_EQ(other.client.get("/api/gamification/progress").json()["xp"], xp);

  // A section that refers to a job it does not carry is refused whole.
  json broken = backup;
  // Emptying the job list leaves the saved and applied entries pointing at missing jobs, so the
  // whole import is refused.
  broken["jobs"]["jobs"] = json::array();
  EXPECT_EQ(other.client.post("/api/settings/import", broken).status, 422);
  // The workspace still has its one saved job, so the refused import changed nothing.
  EXPECT_EQ(other.client.get("/api/jobs/saved").json().size(), 1u);
}

}  // namespace
}  // namespace tully::testing

namespace tully::testing {
namespace {

class JobRecommendations : public ::testing::Test {
 protected:
  KeyedStack stack{"tully-jobs-recommend"};

  // The external ids are the key plus a counter. complete is forwarded as the batch's completeness
  // flag.
  void ingest(const std::string& key, std::vector<std::array<std::string, 4>> postings, bool complete = true) {
    domain::PostingBatch batch{"greenhouse", key, "Studio", complete, {}};
    int n = 0;
    for (const auto& [title, location, text, posted] : postings) {
      domain::RawPosting p;
      p.external_id = key + std::to_string(n++);
      p.title = title;
      p.location = location;
      p.description_html = text;
      p.posted_at = posted;
      batch.postings.push_back(p);
    }
    domain::ingest_postings(stack.running.stack->services().db, batch);
  }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    const json list = stack.client.get("/api/jobs/recommendations").json()["recommendations"];
    for (const auto& job : list) out.push_back(job["title"]);
    return out;
  }
};

TEST_F(JobRecommendations, RankTheCatalogueForTheProfileWithoutAMatch) {
  ingest("a", {{"Senior Gameplay Programmer", "Los Angeles", "<p>C++ and Unreal Engine for our shooter.</p>",
                "2026-03-01T00:00:00Z"},
               {"Junior Unity Developer", "Stockholm", "<p>Unity and C# for mobile puzzles.</p>", "2026-03-02T00:00:00Z"},
               {"Accountant", "London", "<p>Ledgers and spreadsheets.</p>", "2026-03-03T00:00:00Z"}});
  // An empty profile has no skills or roles to rank by, so nothing is recommended.
  EXPECT_TRUE(titles().empty());  // a profile without skills and roles recommends nothing

  ASSERT_EQ(stack.client.put("/api/user/profile",
                             {{"technicalSkills", {"C++", "Unreal Engine"}},
                              {"location", "Los Angeles"},
                              {"gamingExperience", {{"experienceLevel", "senior"}}}})
                .status,
            200);
  // The accountant shares nothing with the profile, so it is left out. The senior job in the same
  // city ranks above the junior one.
  EXPECT_EQ(titles(), (std::vector<std::string>{"Senior Gameplay Programmer", "Junior Unity Developer"}));
  const json first = stack.client.get("/api/jobs/recommendations").json()["recommendations"][0];
  // A profile-only ranking carries no match fields, unlike one that follows a résumé match.
  EXPECT_FALSE(first.contains("matchScore"));  // a profile ranking carries no match fields

  // Applied and closed jobs leave the list; a catalogue change is picked up.
  const json jobs = stack.client.get("/api/jobs").json()["jobs"];
  for (const auto& job : jobs)
    if (job["title"] == "Senior Gameplay Programmer")
      stack.client.post("/api/jobs/apply", {{"jobId", job["id"]}, {"notes", ""}});
  // Applying removes the senior job from the list.
  EXPECT_EQ(titles(), (std::vector<std::string>{"Junior Unity Developer"}));
  ingest("b", {{"Lead Engine Programmer", "Los Angeles", "<p>C++ engine work, Unreal Engine.</p>",
                "2026-03-04T00:00:00Z"}});
  // A new, closer posting under key "b" now leads the list.
  EXPECT_EQ(titles().front(), "Lead Engine Programmer");
  // An empty complete batch for key "b" closes that key's posting, so it leaves the
  // recommendations.
  ingest("b", {}, /*complete=*/true);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Junior Unity Developer"}));
}

}  // namespace
}  // namespace tully::testing
