// Job enrichment end to end: a refresh from the fake boards, the AI read from the fake local model server, the
// enrichment on the served jobs; a reply that is not the JSON asked for stores nothing; jobs still queued when the
// stack stops are enriched after the restart.
#include <gtest/gtest.h>

#include <thread>

#include "domain/jobs/enrichment.hpp"
#include "support/ai_fake.hpp"
#include "support/fake_job_board.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

using nlohmann::json;

const std::string kReply = R"({"summary": "Gameplay work on a shooter.",
  "hiringSignals": ["Growing team", "Shipped titles", "New project", "Remote friendly", "Fifth is dropped"],
  "interviewFocusAreas": ["C++"], "candidatePitchAngles": ["Shipped shooters"]})";

Config unlocked(const std::filesystem::path& dir) {
  Config config = test_config(dir);
  config.auth_disabled = true;
  config.job_refresh_deadline = std::chrono::milliseconds(4000);
  return config;
}

class JobEnrichment : public ::testing::Test {
 protected:
  FakeJobBoards boards;
  AiFake model{"openai_compatible.mjs", {"--flavour", "local"}};
  std::filesystem::path dir = fresh_temp_dir("tully-jobs-enrichment");
  std::unique_ptr<RunningStack> stack = std::make_unique<RunningStack>(unlocked(dir));

  void TearDown() override {
    stack.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  Client client() { return stack->client(); }

  // One Greenhouse board and (unless told otherwise) the local model server, set as a user would.
  void configure(const std::string& board, bool with_model = true) {
    json providers = {{"greenhouseApiBaseUrl", boards.base_url()},
                      {"leverApiBaseUrl", boards.base_url()},
                      {"providerTimeoutMs", 1500},
                      {"greenhouseBoards", {{{"board", board}, {"company", "Studio"}, {"enabled", true}}}}};
    ASSERT_EQ(client().put("/api/settings", {{"automationSettings", {{"jobProviders", providers}}}}).status, 200);
    if (with_model)
      ASSERT_EQ(client().put("/api/settings/api-keys", {{"localModelEndpoint", model.base_url()}}).status, 200);
  }
  json jobs() { return client().get("/api/jobs").json()["jobs"]; }
  std::size_t queued() { return domain::queued_enrichments(stack->stack->services().db); }
  // Waits (generously) until the queue is empty and `calls` chat requests reached the model.
  bool settled(std::size_t calls) {
    return model.wait_for([&](const json&) { return model.calls("/chat/completions").size() >= calls && queued() == 0; });
  }
};

TEST_F(JobEnrichment, EnrichesTheNewestJobsOfARefreshOneAtATime) {
  configure("many-30");
  model.reply(kReply);
  const auto answer = client().post("/api/jobs/refresh");
  ASSERT_EQ(answer.status, 200) << answer.body;
  ASSERT_EQ(answer.json()["added"], 30);
  ASSERT_TRUE(settled(domain::kEnrichmentsPerBatch));

  const json list = jobs();  // newest first
  ASSERT_EQ(list.size(), 30u);
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(list[i]["title"].get<std::string>());
    EXPECT_EQ(list[i].contains("enrichment"), i < domain::kEnrichmentsPerBatch);
  }
  const json enrichment = list[0]["enrichment"];
  EXPECT_EQ(enrichment["summary"], "Gameplay work on a shooter.");
  EXPECT_EQ(enrichment["hiringSignals"].size(), 4u);
  EXPECT_EQ(enrichment["interviewFocusAreas"], json::array({"C++"}));
  EXPECT_EQ(enrichment["provider"], "local");
  EXPECT_FALSE(enrichment["model"].get<std::string>().empty());
  EXPECT_TRUE(enrichment["updatedAt"].is_string());
  EXPECT_EQ(client().get("/api/jobs/" + list[0]["id"].get<std::string>()).json()["enrichment"], enrichment);

  // Asked one job at a time, the newest posting first, for a JSON object, with the posting as quoted data.
  const json calls = model.calls("/chat/completions");
  ASSERT_EQ(calls.size(), domain::kEnrichmentsPerBatch);
  const json first = calls[0]["body"];
  EXPECT_EQ(first["response_format"]["type"], "json_object");
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string posting = "Posting number " + std::to_string(30 - i) + " for our shooter.";
    EXPECT_NE(calls[i]["body"]["messages"][1]["content"].get<std::string>().find(posting), std::string::npos) << i;
  }

  // A refresh that changes nothing asks nothing.
  ASSERT_EQ(client().post("/api/jobs/refresh").status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(model.calls("/chat/completions").size(), domain::kEnrichmentsPerBatch);
}

TEST_F(JobEnrichment, AReplyThatIsNotTheJsonAskedForStoresNothing) {
  configure("many-3");
  model.reply(R"({"summary": "  ", "hiringSignals": ["x"]})");
  ASSERT_EQ(client().post("/api/jobs/refresh").status, 200);
  ASSERT_TRUE(settled(3));
  for (const auto& job : jobs()) EXPECT_FALSE(job.contains("enrichment")) << job["title"];
}

TEST_F(JobEnrichment, JobsStillQueuedWhenTheStackStopsAreEnrichedAfterTheRestart) {
  configure("many-4");
  model.reply(kReply);
  Client(model.port()).post("/_control/scenario", {{"scenario", "hold"}});  // the first answer never comes
  ASSERT_EQ(client().post("/api/jobs/refresh").status, 200);
  ASSERT_TRUE(model.wait_for([](const json& requests) { return !requests.empty(); }));
  ASSERT_EQ(queued(), 4u);

  stack.reset();  // the call in flight is abandoned; the queue is on disk
  model.reset();
  model.reply(kReply);
  stack = std::make_unique<RunningStack>(unlocked(dir));
  ASSERT_TRUE(settled(4));
  for (const auto& job : jobs()) EXPECT_TRUE(job.contains("enrichment")) << job["title"];
}

TEST_F(JobEnrichment, WithoutAProviderNothingIsQueuedAskedOrCounted) {
  configure("many-3", false);
  ASSERT_EQ(client().post("/api/jobs/refresh").status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(queued(), 0u);
  EXPECT_EQ(client().get("/api/ai/usage").json()["totalMessages"], 0);  // the user never asked the AI anything
  for (const auto& job : jobs()) EXPECT_FALSE(job.contains("enrichment"));
}

}  // namespace
}  // namespace tully::testing
