// The scrape run kind against the fixture sites: the real runner (Node and Debian's chromium), the real jobs ingest
// and studio directory in SQLite on disk. Per-host delays and page time-outs are overridden small so each case is
// quick; the scripts' own suite checks the politeness rule itself.
#include "sources/scrape/scrape_executor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "automation/runner_process.hpp"
#include "domain/gamification/test_support.hpp"
#include "domain/jobs/catalogue.hpp"
#include "domain/settings/settings.hpp"
#include "domain/studios/store.hpp"
#include "sources/scrape/scrape_kind.hpp"
#include "sources/scrape/scrape_targets.hpp"
#include "store/documents.hpp"
#include "support/node_fake.hpp"
#include "support/test_stack.hpp"
#include "util/crypto.hpp"

namespace tully::sources {
namespace {

using nlohmann::json;

class RecordingReporter : public runs::RunReporter {
 public:
  explicit RecordingReporter(std::filesystem::path run_dir) : run_dir_(std::move(run_dir)) {}
  void progress(std::string action, std::string, std::optional<int>, std::optional<int>) override {
    std::lock_guard lock(mutex_);
    actions.push_back(std::move(action));
  }
  bool screenshot(const std::string& file) override {
    std::lock_guard lock(mutex_);
    const bool kept = std::filesystem::is_regular_file(run_dir_ / "screenshots" / file);
    if (kept) screenshots.push_back(file);
    return kept;
  }
  std::vector<std::string> actions, screenshots;

 private:
  std::filesystem::path run_dir_;
  std::mutex mutex_;
};

// The fixture sites of the automation scripts' tests, as a child process.
testing::NodeFake& fixture_sites() {
  static testing::NodeFake sites("../../automation/tests/fixtures/sites/server.mjs");
  return sites;
}

class ScrapeAgainstFixtures : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = domain::default_settings();
    // A studio rule for one fixture company, so discovered studios can be seen typed.
    settings["jobTaxonomy"]["studioRules"].push_back(
        {{"id", "fixture-indie"}, {"studioType", "Indie"}, {"keyword", "lantern indie"}, {"sortOrder", 0}, {"enabled", true}});
    settings["automationSettings"]["autoSaveScreenshots"] = true;
    save_settings();
  }

  void save_settings() {
    db.transaction([&] { store::save_document(db, domain::kSettingsDocument, settings); });
  }

  void point_portal(const std::string& id, const std::string& path) {
    for (auto& portal : settings["automationSettings"]["jobProviders"]["gamingPortals"])
      if (portal["id"] == id) {
        portal["fallbackUrl"] = fixture_sites().base_url() + path;
        portal["enabled"] = true;
      }
    save_settings();
  }

  ScrapeDeps deps() {
    return ScrapeDeps{
        .db = db,
        .runner_command = [] { return automation::runner_command(testing::test_config(std::filesystem::temp_directory_path())); },
        .enqueue_job_enrichment = [this](const std::vector<std::string>& ids) { queued += ids.size(); },
        .ai_usable = [](const json&) { return false; },
        .brief_studio = [](const std::string&) { ADD_FAILURE() << "no brief is asked for without an AI provider"; },
        .overrides = overrides,
        .capability_problem = {},
        .settings = [this] { return settings; },
    };
  }

  json run(const std::string& target, std::chrono::seconds budget = std::chrono::seconds(240)) {
    const auto run_dir = testing::fresh_temp_dir("tully-scrape-run");
    std::filesystem::create_directories(run_dir / "screenshots");
    // A run id marks the run's processes, and the end of a run kills what carries it: tests running side by side
    // must never share one.
    runs::RunJob job{.run_id = new_uuid(), .type = "scrape", .input = {{"target", target}},
                     .settings = settings, .run_dir = run_dir,
                     .deadline = std::chrono::system_clock::now() + budget};
    RecordingReporter reporter(run_dir);
    ScrapeExecutor executor(deps());
    std::stop_source never;
    outcome = executor.run(job, reporter, never.get_token());
    screenshots = reporter.screenshots;
    std::error_code ec;
    std::filesystem::remove_all(run_dir, ec);
    return outcome.output;
  }

  std::vector<json> jobs_from(const std::string& source) {
    std::vector<json> out;
    for (const auto& job : domain::list_open_jobs(db, 500))
      if (job.value("source", "") == source) out.push_back(job);
    return out;
  }

  domain::testing::TempDatabase temp;
  store::Database& db = temp.db();
  json settings;
  json overrides = {{"hostDelayMs", 0}, {"pageTimeoutMs", 10000}};  // a busy machine still loads a page in time
  runs::RunOutcome outcome;
  std::vector<std::string> screenshots;
  std::size_t queued = 0;
};

TEST_F(ScrapeAgainstFixtures, EveryPortalShapeIsPaginatedIngestedAndRerunWithoutDuplicates) {
  for (const std::string portal : {"hitmarker", "grackle", "workwithindies", "remotegamejobs", "gamesjobsdirect", "pocketgamer"}) {
    SCOPED_TRACE(portal);
    point_portal(portal, "/sites/" + portal + "/jobs");
    json first = run("jobs_" + portal);
    ASSERT_FALSE(outcome.errored) << outcome.error_message;
    EXPECT_EQ(first["success"], true) << first.dump();
    EXPECT_EQ(first["scraped"], 12);
    EXPECT_EQ(first["upserted"], 11);
    EXPECT_GE(first["skipped"].get<int>(), 1) << "the listing without a title is skipped and counted";
    EXPECT_GE(first["pages"].get<int>(), 2);
    EXPECT_EQ(first["errors"], json::array());
    EXPECT_EQ(first["target"], "jobs_" + portal);
    const auto jobs = jobs_from(portal);
    ASSERT_EQ(jobs.size(), 11u);
    bool unknown_company = false, unknown_location = false;
    for (const auto& job : jobs) {
      unknown_company |= job["company"] == "Unknown company";
      unknown_location |= job["location"] == "Unknown location";
    }
    EXPECT_TRUE(unknown_company && unknown_location) << "missing fields get the settings' labels";

    json again = run("jobs_" + portal);
    EXPECT_EQ(again["upserted"], 0) << again.dump();
    EXPECT_EQ(again["unchanged"], 11);
    EXPECT_EQ(again["closed"], 0) << "a rerun of the whole list closes nothing it still lists";
    EXPECT_EQ(jobs_from(portal).size(), 11u);
  }
  EXPECT_GT(queued, 0u) << "new jobs go to the enrichment";

  auto indie = domain::find_studio_by_name(db, "Lantern Indie Collective");
  ASSERT_TRUE(indie.has_value()) << "companies of the listings join the directory";
  EXPECT_EQ(indie->type, "Indie");
  EXPECT_EQ(indie->origin, "scraped");
  auto untyped = domain::find_studio_by_name(db, "Quiet Harbor Games");
  ASSERT_TRUE(untyped.has_value());
  EXPECT_EQ(untyped->type, "");
  EXPECT_EQ(domain::find_studio_by_name(db, "Ember Forge Studios")->website, "https://ember.example.org/")
      << "JSON-LD hiringOrganization gives the website; the corporate suffix is folded";
}

TEST_F(ScrapeAgainstFixtures, PortalFaultsBecomeReadableErrorsAndNeverASilentZero) {
  struct Case {
    std::string path, portal, error;
    bool screenshot = false;
  };
  const std::vector<Case> cases = {
      {"/hang/hitmarker/jobs", "hitmarker", "did not load within 10 s"},
      {"/empty/grackle/jobs", "grackle", "No job listings found on " + fixture_sites().base_url() +
                                             "/empty/grackle/jobs: the page layout may have changed.", true},
      {"/status/403/pocketgamer/jobs", "pocketgamer", "PocketGamer Jobs refused automated access (HTTP 403)."},
      {"/status/429/hitmarker/jobs", "hitmarker", "(HTTP 429) after a back-off"},
      {"/status/503/hitmarker/jobs", "hitmarker", "(HTTP 503) after a back-off"},
      {"/redirect/gamesjobsdirect/jobs", "gamesjobsdirect", "led to another site"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    point_portal(c.portal, c.path);
    json out = run("jobs_" + c.portal);
    ASSERT_FALSE(outcome.errored) << outcome.error_message;
    EXPECT_EQ(out["success"], false);
    ASSERT_TRUE(out["error"].is_string()) << out.dump();
    EXPECT_NE(out["error"].get<std::string>().find(c.error), std::string::npos) << out["error"];
    EXPECT_EQ(out["errors"][0], out["error"]);
    EXPECT_EQ(out["scraped"], 0);
    EXPECT_EQ(out["upserted"], 0);
    if (c.screenshot) EXPECT_FALSE(screenshots.empty()) << "a page without listings is shown";
  }

  // robots.txt: a skipped step, nothing fetched, no error.
  point_portal("hitmarker", "/private/hitmarker/jobs");
  json disallowed = run("jobs_hitmarker");
  bool skipped = false;
  for (const auto& step : disallowed["steps"])
    skipped |= step["status"] == "skipped" && step.value("message", "").starts_with("Disallowed by the site's robots.txt");
  EXPECT_TRUE(skipped) << disallowed.dump();
}

TEST_F(ScrapeAgainstFixtures, AHostilePageIsStoredAsCappedPlainText) {
  point_portal("hitmarker", "/hostile/hitmarker/jobs");
  overrides["pageTimeoutMs"] = 30000;  // a multi-megabyte page takes the browser a while
  json out = run("jobs_hitmarker");
  ASSERT_FALSE(outcome.errored) << outcome.error_message;
  EXPECT_EQ(out["success"], true) << out.dump();
  bool saw_markup_title = false;
  for (const auto& job : jobs_from("hitmarker")) {
    EXPECT_LE(job["title"].get<std::string>().size(), 300u);
    saw_markup_title |= job["title"].get<std::string>().find("<script>") != std::string::npos;
    EXPECT_EQ(job["company"].get<std::string>().find('\x07'), std::string::npos);
  }
  EXPECT_TRUE(saw_markup_title) << "markup in a title is kept as text, never interpreted";
}

TEST_F(ScrapeAgainstFixtures, CareersPagesFeedTheirStudiosAndTheIngest) {
  domain::Studio ember = domain::create_studio(db, {{"name", "Ember Forge"}, {"website", fixture_sites().base_url() + "/studio/ember/"}});
  domain::Studio harbor = domain::create_studio(
      db, {{"name", "Harbor Works"}, {"careersUrl", fixture_sites().base_url() + "/studio/harbor/careers"}});
  domain::create_studio(db, {{"name", "No Site"}});
  json out = run("studios");
  ASSERT_FALSE(outcome.errored) << outcome.error_message;
  EXPECT_EQ(out["success"], true) << out.dump();
  EXPECT_EQ(out["scraped"], 4);
  EXPECT_EQ(out["upserted"], 4);
  const auto jobs = jobs_from("studio-careers");
  ASSERT_EQ(jobs.size(), 4u);
  for (const auto& job : jobs) EXPECT_TRUE(job["company"] == "Ember Forge" || job["company"] == "Harbor Works");

  const domain::Studio visited = domain::load_studio(db, ember.id);
  EXPECT_FALSE(visited.last_scraped_at.empty());
  EXPECT_TRUE(visited.remote_work.value_or(false)) << "one of its postings is remote";
  EXPECT_FALSE(domain::load_studio(db, harbor.id).last_scraped_at.empty());
  EXPECT_GE(out["studiosUpdated"].get<int>(), 1) << out.dump();
  bool skipped_briefs = false;
  for (const auto& warning : out["warnings"]) skipped_briefs |= warning.get<std::string>().find("Studio briefs were skipped") == 0;
  EXPECT_TRUE(skipped_briefs) << "without an AI provider the briefs are skipped with a warning";
}

TEST(ScrapeTrigger, TargetsAndCapabilitiesAreCheckedBeforeARunExists) {
  json settings = domain::default_settings();
  domain::testing::TempDatabase temp;
  ScrapeDeps deps{.db = temp.db(), .settings = [&settings] { return settings; }};
  auto refusal_of = [&](const json& body) -> std::optional<Refusal> {
    try {
      validate_scrape_trigger(body, deps);
      return std::nullopt;
    } catch (const Refusal& refusal) {
      return refusal;
    }
  };
  for (const json& body : {json::object(), json{{"target", "hitmarker"}}, json{{"target", 7}}, json{{"target", "jobs_other"}}}) {
    auto refusal = refusal_of(body);
    ASSERT_TRUE(refusal) << body.dump();
    EXPECT_EQ(refusal->code, "invalid_field");
    EXPECT_EQ(refusal->details["errors"][0]["field"], "target");
    EXPECT_NE(std::string(refusal->what()).find("studios, jobs_hitmarker, jobs_grackle"), std::string::npos);
  }
  EXPECT_FALSE(refusal_of({{"target", "studios"}}));
  EXPECT_FALSE(refusal_of({{"target", "jobs_hitmarker"}})) << "enabled by default with its public URL";

  auto disabled = refusal_of({{"target", "jobs_grackle"}});
  ASSERT_TRUE(disabled);
  EXPECT_EQ(disabled->code, "capability_not_configured");
  EXPECT_EQ(disabled->details["issues"][0]["code"], "portal_disabled");

  for (auto& portal : settings["automationSettings"]["jobProviders"]["gamingPortals"])
    if (portal["id"] == "hitmarker") portal["fallbackUrl"] = "";
  auto blank = refusal_of({{"target", "jobs_hitmarker"}});
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->details["issues"][0]["code"], "portal_fallback_url_missing");

  deps.capability_problem = [](const std::string&, const json&) {
    return json{{"runtime", {{"code", "browser_missing"}}}, {"message", "Chromium was not found."}};
  };
  auto runtime = refusal_of({{"target", "studios"}});
  ASSERT_TRUE(runtime);
  EXPECT_EQ(runtime->code, "capability_not_configured");
  EXPECT_NE(std::string(runtime->what()).find("Chromium was not found."), std::string::npos);
}

}  // namespace
}  // namespace tully::sources
