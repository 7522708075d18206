/*
 * Tests the job refresh route against fake job boards. The fixture starts the fakes and a stack
 * with a 4000 ms refresh deadline. providers() writes a complete jobProviders record through the
 * settings route: both API bases point at the fakes, the source lists start empty, and the test's
 * changes are merged in. The tests check per-source statuses and reasons, total counts, how stored
 * jobs are classified and cleaned, page limits and truncation, closing postings that a complete
 * answer drops, and two overlapping requests sharing one run under the deadline.
 */
#include <gtest/gtest.h>

#include <future>

#include "support/fake_job_board.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

using nlohmann::json;

// enabled=false lets a test check that disabled boards are never read.
json board(const std::string& token, bool enabled = true) {
  return {{"board", token}, {"company", "Board " + token}, {"enabled", enabled}};
}
json company(const std::string& slug) { return {{"slug", slug}, {"company", "Company " + slug}, {"enabled", true}}; }

class JobRefresh : public ::testing::Test {
 protected:
  // Declared before stack, so the fake boards are built first and destroyed after the stack.
  FakeJobBoards boards;
  // The 4 s deadline appears in the deadline test's expected reason. providerTimeoutMs (1500) is
  // well below it, so a hanging source fails on its own timeout in the first test.
  KeyedStack stack{"tully-jobs-refresh", [](Config& c) { c.job_refresh_deadline = std::chrono::milliseconds(4000); }};

  // Configures the providers as a user would, through the settings.
  void providers(json changes) {
    // Every source list starts empty, so only sources named in changes are enabled.
    json record = {{"greenhouseApiBaseUrl", boards.base_url()},
                   {"leverApiBaseUrl", boards.base_url()},
                   {"providerTimeoutMs", 1500},
                   {"greenhouseBoards", json::array()},
                   {"leverCompanies", json::array()},
                   {"companyBoards", json::array()}};
    // update replaces top-level keys. Passing json::object() keeps every list empty, and the 502
    // test uses that to get the no-source notice.
    record.update(changes);
    const auto answer = stack.client.put("/api/settings", {{"automationSettings", {{"jobProviders", record}}}});
    ASSERT_EQ(answer.status, 200) << answer.body;
  }
  HttpResult refresh() { return stack.client.post("/api/jobs/refresh"); }
  json jobs() { return stack.client.get("/api/jobs").json()["jobs"]; }
  // Returns a null json when no source has the key, so callers' is_object checks catch a missing
  // source.
  static json source(const json& answer, const std::string& key) {
    for (const auto& s : answer["sources"])
      if (s["key"] == key) return s;
    return nullptr;
  }
};

TEST_F(JobRefresh, ReadsTheBoardsAndReportsEachFailureWithItsReason) {
  // Each board or company token picks a behaviour in the fake. The expected table below lists the
  // outcome for each.
  providers({{"greenhouseBoards", {board("riotgames"), board("broken"), board("nosuchboard"), board("malformed"),
                                   board("off", false)}},
             {"leverCompanies", {company("tinyfox"), company("hang"), company("limited")}},
             {"companyBoards", json::array({{{"name", "Work"}, {"token", "w"}, {"type", "workable"}, {"enabled", true},
                                             {"priority", 1}}})}});
  const auto answer = refresh();
  ASSERT_EQ(answer.status, 200) << answer.body;
  const json result = answer.json();

  struct Expect {
    std::string key, status, reason;
  };
  // One entry per enabled source. A skipped source has a status and a reason but is neither read
  // nor failed.
  const Expect expected[] = {
      {"riotgames", "ok", ""},
      {"broken", "failed", "The job board answered HTTP 500."},
      {"nosuchboard", "failed", "Board nosuchboard was not found (HTTP 404)."},
      {"malformed", "failed", "The job board's answer is not valid JSON."},
      {"tinyfox", "ok", ""},
      {"hang", "failed", "No answer within 1500 ms (providerTimeoutMs)."},
      {"limited", "failed", "Rate limited by the job board (HTTP 429)."},
      {"w", "skipped", "Board type workable is not supported yet."},
  };
  // Nine sources are configured, but the disabled one is missing from the report, which leaves
  // eight.
  EXPECT_EQ(result["sources"].size(), std::size(expected));  // the disabled board is not read
  for (const auto& e : expected) {
    SCOPED_TRACE(e.key);
    const json s = source(result, e.key);
    ASSERT_TRUE(s.is_object());
    EXPECT_EQ(s["status"], e.status);
    // value() returns "" when an ok source has no reason field.
    EXPECT_EQ(s.value("reason", ""), e.reason);
  }
  EXPECT_EQ(source(result, "riotgames")["added"], 3);
  EXPECT_EQ(source(result, "riotgames")["skipped"], 1);  // the posting without a title
  // Five added in total: three from the first board plus two from tinyfox. The failed and skipped
  // sources add nothing.
  EXPECT_EQ(result["added"], 5);
  EXPECT_EQ(result["total"], 5);

  // Classified and cleaned, newest first.
  const json list = jobs();
  ASSERT_EQ(list.size(), 5u);
  std::map<std::string, json> by_title;
  for (const auto& job : list) by_title[job["title"]] = job;
  const json gameplay = by_title["Senior Gameplay Programmer"];
  // The company label is built by board() as "Board " plus the token, and matches no studio rule.
  EXPECT_EQ(gameplay["studioType"], "Unknown");  // "Board riotgames" names no studio rule
  EXPECT_EQ(gameplay["experienceLevel"], "senior");
  EXPECT_EQ(gameplay["requirements"], json::array({"5+ years of C++ in shipped games", "Experience with Unreal Engine"}));
  EXPECT_EQ(gameplay["postedDate"], "2026-02-18T19:00:00.000Z");
  // Script text in the posting HTML must not survive into the stored description.
  EXPECT_EQ(gameplay["description"].get<std::string>().find("track()"), std::string::npos);
  EXPECT_TRUE(by_title["Environment Artist"]["remote"]);
  EXPECT_TRUE(by_title["Community Manager"]["hybrid"]);
  EXPECT_FALSE(by_title["Community Manager"].contains("url"));  // a javascript: link never reaches the page
  const json designer = by_title["Junior Level Designer"];
  EXPECT_TRUE(designer["hybrid"]);
  EXPECT_EQ(designer["requirements"], json::array({"A portfolio of playable levels", "Unity or Godot"}));
  EXPECT_EQ(designer["salary"], json({{"min", 38000}, {"max", 46000}, {"currency", "EUR"}, {"frequency", "yearly"}}));
  const json contract = by_title["Gameplay Engineer (Contract)"];
  EXPECT_EQ(contract["type"], "contract");
  EXPECT_TRUE(contract["remote"]);
  // An hourly range is kept as a display string, while the yearly salary above is stored as a
  // structured object.
  EXPECT_EQ(contract["salary"], "$60–$80 per hour");
  EXPECT_FALSE(contract.contains("applicationUrl"));
  // The list is newest first, by posting date.
  EXPECT_EQ(list[0]["title"], "Junior Level Designer");  // created 2026-02-25
  EXPECT_EQ(list[1]["title"], "Environment Artist");

  // What reached the boards: the documented paths, our agent and JSON accepted.
  for (const auto& r : boards.requests()) {
    EXPECT_EQ(r["headers"]["accept"], "application/json");
    // rfind with a start position of 0 checks that the user agent begins with the product prefix.
    EXPECT_EQ(r["headers"]["user-agent"].get<std::string>().rfind("TullyForge/", 0), 0u);
  }
}

// Every enabled source failing gives 502, and the per-source report is carried in details.
TEST_F(JobRefresh, EveryEnabledSourceFailingIsA502AndChangesNothing) {
  providers({{"greenhouseBoards", {board("broken")}}, {"leverCompanies", {company("nosuch")}}});
  const auto answer = refresh();
  EXPECT_EQ(answer.status, 502);
  EXPECT_EQ(answer.json()["message"], "No job source could be read.");
  EXPECT_EQ(answer.json()["details"]["sources"].size(), 2u);
  // Nothing was stored, because no source succeeded.
  EXPECT_TRUE(jobs().empty());

  providers(json::object());
  const json none = refresh().json();
  EXPECT_TRUE(none["sources"].empty());
  EXPECT_EQ(none["notice"],
            "No job source is enabled. Add Greenhouse boards, Lever companies or company boards in Settings → Job "
            "Intelligence.");
}

TEST_F(JobRefresh, PagesAndLimitsTruncateAndATruncatedAnswerClosesNothing) {
  // The lever company serves 250 postings, 100 per page, within five pages. The greenhouse board
  // returns 150 postings, but one page allows only 100.
  providers({{"leverCompanies", {company("many-250")}}, {"greenhouseBoards", {board("many-150")}},
             {"greenhouseMaxPages", 1}, {"leverMaxPages", 5}});
  json result = refresh().json();
  EXPECT_EQ(source(result, "many-250")["status"], "ok");
  EXPECT_EQ(source(result, "many-250")["added"], 250);
  EXPECT_EQ(source(result, "many-150")["status"], "truncated");
  EXPECT_EQ(source(result, "many-150")["fetched"], 150);
  // 150 fetched but 100 added: the truncated board keeps its newest 100.
  EXPECT_EQ(source(result, "many-150")["added"], 100);
  std::vector<std::string> skips;
  for (const auto& r : boards.requests())
    if (r["path"] == "/v0/postings/many-250") skips.push_back(r["query"]["skip"]);
  // Three pages are requested at offsets 0, 100 and 200, and together they cover all 250.
  EXPECT_EQ(skips, (std::vector<std::string>{"0", "100", "200"}));
  // Newest first: the 50 oldest generated postings were left out.
  EXPECT_EQ(stack.client.get("/api/search?q=%22Gameplay%20Programmer%2051%22").json()["results"].size(), 1u);
  EXPECT_EQ(stack.client.get("/api/search?q=%22Gameplay%20Programmer%2050%22").json()["results"].size(), 0u);

  // Two pages allowed now: the answer is truncated and the postings it did not reach stay.
  providers({{"leverCompanies", {company("many-250")}}, {"leverMaxPages", 2}});
  result = refresh().json();
  EXPECT_EQ(source(result, "many-250")["status"], "truncated");
  EXPECT_EQ(result["closed"], 0);
  EXPECT_EQ(result["total"], 350);
}

TEST_F(JobRefresh, ACompleteAnswerClosesWhatTheBoardNoLongerLists) {
  providers({{"leverCompanies", {company("tinyfox")}}});
  refresh();
  const json before = jobs();
  ASSERT_EQ(before.size(), 2u);
  // Saving the first job keeps it readable after it closes. The unsaved one is expected to become
  // not found.
  stack.client.post("/api/jobs/save", {{"jobId", before[0]["id"]}});

  // The company now lists nothing. Because this answer is complete, both of its stored postings
  // close.
  boards.serve("lever", "tinyfox", json::array());
  const json result = refresh().json();
  EXPECT_EQ(result["closed"], 2);
  EXPECT_TRUE(jobs().empty());
  const json kept = stack.client.get("/api/jobs/" + before[0]["id"].get<std::string>()).json();
  EXPECT_TRUE(kept.contains("closedAt"));
  // A closed job that was never saved reads as found:false.
  EXPECT_EQ(stack.client.get("/api/jobs/" + before[1]["id"].get<std::string>()).json()["found"], false);
}

TEST_F(JobRefresh, TheDeadlineEndsUnfinishedSourcesAndASecondRequestSharesTheRun) {
  // With a 60 s provider timeout, only the 4 s refresh deadline can end the hanging source.
  providers({{"leverCompanies", {company("tinyfox"), company("hang")}}, {"providerTimeoutMs", 60000}});
  auto first = std::async(std::launch::async, [&] { return refresh(); });
  // The pause lets the first refresh start, so the second request arrives while that run is in
  // progress.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto second = refresh();
  const auto one = first.get();
  ASSERT_EQ(one.status, 200);
  // Equal startedAt values show that both requests got the result of the same run.
  EXPECT_EQ(one.json()["startedAt"], second.json()["startedAt"]);
  const json hung = source(one.json(), "hang");
  EXPECT_EQ(hung["status"], "failed");
  EXPECT_EQ(hung["reason"], "The refresh deadline (4 s) passed.");
  // tinyfox's postings were stored while hang was still pending, so the deadline does not discard
  // them.
  EXPECT_EQ(source(one.json(), "tinyfox")["added"], 2);  // stored as soon as it was read
  int hang_requests = 0;
  for (const auto& r : boards.requests()) hang_requests += r["path"] == "/v0/postings/hang";
  // One request to hang proves the second caller waited for the run instead of starting another.
  EXPECT_EQ(hang_requests, 1);  // the waiting request did not start another refresh
}

}  // namespace
}  // namespace tully::testing
