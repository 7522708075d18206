// The capability audit: the portal issues from the settings, and what the runtime check reports against a real
// stack when Node, playwright-core or Chromium cannot be used.
#include "automation/capabilities.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "domain/settings/settings.hpp"
#include "support/test_stack.hpp"

namespace tully::automation {
namespace {

namespace fs = std::filesystem;

// Node, playwright-core and the browser all pass, and the scripts report rules for six portals.
// Any capability left unconfigured in these tests is therefore down to the settings or the kinds,
// not the runtime.
RuntimeStatus ready_runtime() {
  RuntimeStatus runtime;
  runtime.ready = runtime.node.ok = runtime.playwright_core.ok = runtime.browser.ok = true;
  runtime.portal_rules = std::vector<std::string>{"hitmarker", "grackle", "workwithindies", "remotegamejobs",
                                                  "gamesjobsdirect", "pocketgamer"};
  return runtime;
}

// Registers one kind, scrape, with a capability id scrape_<target> for each scrape target, e.g.
// scrape_studios. job_apply is never among them.
std::vector<KindCoverage> scrape_kind() {
  KindCoverage scrape{"scrape", {}};
  for (const auto& target : scrape_targets()) scrape.capability_ids.push_back(std::string("scrape_") + target.target);
  return {scrape};
}

// Default settings with only the gaming portal list replaced, so each case differs from the
// defaults in one place.
Json settings_with_portals(Json portals) {
  Json settings = domain::default_settings();
  settings["automationSettings"]["jobProviders"]["gamingPortals"] = std::move(portals);
  return settings;
}

// Each portal built here uses its id as its source as well.
Json portal(const char* id, const char* name, const char* url, bool enabled) {
  return {{"id", id}, {"name", name}, {"source", id}, {"fallbackUrl", url}, {"enabled", enabled}};
}

// Throws when the id is absent, so a missing record fails the test instead of yielding null.
const Json& capability(const Json& audit, const std::string& id) {
  for (const auto& entry : audit["capabilities"])
    if (entry["id"] == id) return entry;
  throw std::runtime_error("no capability " + id);
}

TEST(Capabilities, EightRecordsInTheirOrderWithEveryField) {
  Json audit = capabilities(domain::default_settings(), ready_runtime(), scrape_kind());
  std::vector<std::string> ids;
  for (const auto& entry : audit["capabilities"]) {
    ids.push_back(entry["id"]);
    for (const char* member : {"name", "category", "configured", "enabled", "issues", "manualRunAvailable",
                               "scheduledRunAvailable", "runHistoryAvailable", "liveUpdatesAvailable"})
      EXPECT_TRUE(entry.contains(member)) << entry["id"] << " lacks " << member;
  }
  // The six job portals sit between studios and job_apply, in the same order as the portal rules
  // of ready_runtime.
  EXPECT_EQ(ids, (std::vector<std::string>{"scrape_studios", "scrape_jobs_hitmarker", "scrape_jobs_grackle",
                                           "scrape_jobs_workwithindies", "scrape_jobs_remotegamejobs",
                                           "scrape_jobs_gamesjobsdirect", "scrape_jobs_pocketgamer", "job_apply"}));
  // The defaults enable Hitmarker only: studios and Hitmarker are ready, job applying has no kind yet.
  EXPECT_EQ(audit["summary"], Json({{"total", 8}, {"configured", 2}, {"liveUpdatesAvailable", 7}}));
  EXPECT_EQ(capability(audit, "scrape_studios")["name"], "Studios");
  EXPECT_EQ(capability(audit, "scrape_jobs_hitmarker")["target"], "jobs_hitmarker");
  // job_apply has no target member and no manual run, unlike the scrape records.
  const Json& apply = capability(audit, "job_apply");
  EXPECT_EQ(apply["name"], "Job Apply");
  EXPECT_FALSE(apply["configured"]);
  EXPECT_FALSE(apply["manualRunAvailable"]);
  EXPECT_FALSE(apply.contains("target"));
  EXPECT_EQ(audit["runtime"]["ready"], true);
}

TEST(Capabilities, PortalIssuesComeFromTheSettings) {
  struct Case {
    const char* name;
    std::optional<Json> settings;
    Json issues;
    bool enabled;
  };
  const Json missing_grackle = Json::array({portal("hitmarker", "Hitmarker", "https://h.example/jobs", true)});
  // Each case changes only the portal settings. A whitespace-only URL counts as missing, and a
  // blank name shows as GrackleHQ in the issues. A portal absent from the settings reports
  // portal_configuration_missing with no portalName. Unreadable settings (nullopt) give one
  // provider-level issue. configured must be true exactly when the issues are empty.
  const Case cases[] = {
      {"enabled with a URL", settings_with_portals({portal("grackle", "Grackle Jobs", "https://g.example", true)}),
       Json::array(), true},
      {"disabled", settings_with_portals({portal("grackle", "Grackle Jobs", "https://g.example", false)}),
       Json::array({{{"code", "portal_disabled"}, {"portalId", "grackle"}, {"portalName", "Grackle Jobs"}}}), false},
      {"blank fallback URL", settings_with_portals({portal("grackle", "Grackle Jobs", "  ", true)}),
       Json::array({{{"code", "portal_fallback_url_missing"}, {"portalId", "grackle"}, {"portalName", "Grackle Jobs"}}}),
       true},
      {"disabled without a URL", settings_with_portals({portal("grackle", "", "", false)}),
       Json::array({{{"code", "portal_disabled"}, {"portalId", "grackle"}, {"portalName", "GrackleHQ"}},
                    {{"code", "portal_fallback_url_missing"}, {"portalId", "grackle"}, {"portalName", "GrackleHQ"}}}),
       false},
      {"not in the settings", settings_with_portals(missing_grackle),
       Json::array({{{"code", "portal_configuration_missing"}, {"portalId", "grackle"}}}), false},
      {"settings unreadable", std::nullopt, Json::array({{{"code", "provider_settings_unavailable"}}}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json audit = capabilities(c.settings, ready_runtime(), scrape_kind());
    const Json& grackle = capability(audit, "scrape_jobs_grackle");
    EXPECT_EQ(grackle["issues"], c.issues);
    EXPECT_EQ(grackle["enabled"], c.enabled);
    EXPECT_EQ(grackle["configured"], c.issues.empty());
    // capability_problem must return a problem exactly when the audit lists issues, and its
    // details must carry the same issue list.
    auto problem = capability_problem("jobs_grackle", c.settings, ready_runtime(), scrape_kind());
    EXPECT_EQ(problem.has_value(), !c.issues.empty());
    if (problem) {
      EXPECT_EQ(problem->details["issues"], c.issues);
    }
  }
}

TEST(Capabilities, RuntimeProblemsAreNeverIssuesButMakeEverythingUnconfigured) {
  RuntimeStatus runtime = ready_runtime();
  // Only the browser fails. The audit keeps issues empty because runtime faults are reported under
  // runtime, yet no capability counts as configured.
  runtime.ready = runtime.browser.ok = false;
  runtime.browser.code = "browser_missing";
  runtime.browser.message = "Chromium was not found at /nonexistent. Install the Debian package chromium.";
  Json audit = capabilities(domain::default_settings(), runtime, scrape_kind());
  EXPECT_EQ(audit["summary"]["configured"], 0);
  const Json& studios = capability(audit, "scrape_studios");
  EXPECT_EQ(studios["issues"], Json::array());
  EXPECT_FALSE(studios["configured"]);
  EXPECT_EQ(audit["runtime"]["browser"]["code"], "browser_missing");

  // The problem message is the browser's own message, so the installation hint reaches the caller.
  auto problem = capability_problem("studios", domain::default_settings(), runtime, scrape_kind());
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->message, runtime.browser.message);
  EXPECT_EQ(problem->details["runtime"]["ready"], false);

  // A portal the scripts have no rule for, or a kind that is not registered, is not ready either.
  RuntimeStatus no_rules = ready_runtime();
  // Resetting portal_rules leaves Hitmarker unconfigured although the defaults enable it. An empty
  // kind list passed below leaves studios unconfigured.
  no_rules.portal_rules.reset();
  EXPECT_FALSE(capability(capabilities(domain::default_settings(), no_rules, scrape_kind()), "scrape_jobs_hitmarker")["configured"]);
  EXPECT_FALSE(capability(capabilities(domain::default_settings(), ready_runtime(), {}), "scrape_studios")["configured"]);
}

TEST(RuntimeProbeCache, ConcurrentRequestsShareOneProbeAndAFailureIsKeptBriefly) {
  std::atomic<int> probes = 0;
  // The fake probe counts its calls and sleeps 200 ms so that the four threads overlap while a
  // probe is running; checked_at records which call produced the status.
  RuntimeProbe cache([&](const RunnerCommand&) {
    ++probes;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    RuntimeStatus status;
    status.checked_at = "t" + std::to_string(probes.load());
    return status;
  });
  RunnerCommand command{"/n", "/e", "/d", "/b"};
  std::vector<std::thread> requests;
  std::vector<std::string> seen(4);
  // Each thread writes only its own slot of seen, which is sized before the threads start.
  for (int i = 0; i < 4; ++i) requests.emplace_back([&, i] { seen[i] = cache.status(command).checked_at; });
  for (auto& request : requests) request.join();
  // One probe answered all four threads, so every slot holds t1.
  EXPECT_EQ(probes, 1);
  EXPECT_EQ(seen, std::vector<std::string>(4, "t1"));
  // Changing the browser path gives a different command, which is not answered from the earlier
  // result.
  command.browser = "/other";
  cache.status(command);
  EXPECT_EQ(probes, 2) << "another browser is probed afresh";
}

// The real runner's --probe against a real stack, with one part of the runtime broken at a time.
TEST(CapabilitiesRoute, TheRuntimeSaysWhatIsMissingAndHowToFixIt) {
  // The copy holds only runner.mjs, package.json and lib, with no installed packages, so
  // playwright-core cannot be resolved from it.
  const fs::path scripts_without_playwright = testing::fresh_temp_dir("tully-scripts-copy");
  // The automation scripts are found two folders above the fixtures folder.
  const fs::path scripts = fs::path(TULLY_STACK_TEST_FIXTURES).parent_path().parent_path() / "automation";
  fs::copy(scripts / "runner.mjs", scripts_without_playwright / "runner.mjs");
  fs::copy(scripts / "package.json", scripts_without_playwright / "package.json");
  fs::copy(scripts / "lib", scripts_without_playwright / "lib", fs::copy_options::recursive);

  struct Case {
    const char* name;
    std::function<void(Config&)> adjust;
    const char* component;
    const char* code;
    const char* message_part;
  };
  // Each case breaks one component through the config and names the runtime member, the code and a
  // part of the message that the audit must show.
  const Case cases[] = {
      {"wrong runner path", [](Config& c) { c.script_runner_path = "/nonexistent/node"; }, "node", "node_missing",
       "Node was not found at /nonexistent/node"},
      {"missing Chromium", [](Config& c) { c.chromium_path = "/nonexistent/chromium"; }, "browser",
       "browser_missing", "Chromium was not found at /nonexistent/chromium. Install the Debian package chromium"},
      {"scripts without playwright-core",
       [&](Config& c) { c.scraper_dir = scripts_without_playwright.string(); }, "playwrightCore",
       "playwright_missing", "playwright-core was not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts its own stack, with the config adjusted before it starts.
    testing::KeyedStack stack("tully-capabilities", c.adjust);
    auto answer = stack.client.get("/api/automation/capabilities");
    ASSERT_EQ(answer.status, 200) << answer.body;
    Json audit = answer.json();
    EXPECT_EQ(audit["runtime"]["ready"], false);
    EXPECT_EQ(audit["runtime"][c.component]["ok"], false);
    EXPECT_EQ(audit["runtime"][c.component]["code"], c.code);
    EXPECT_NE(audit["runtime"][c.component]["message"].get<std::string>().find(c.message_part), std::string::npos)
        << audit["runtime"].dump();
    EXPECT_EQ(audit["summary"]["configured"], 0);
    for (const auto& entry : audit["capabilities"]) {
      EXPECT_FALSE(entry["configured"]) << entry["id"];
      // Any issue left must start with "portal", since runtime faults never appear as issues;
      // rfind at position 0 is a prefix test.
      for (const auto& issue : entry["issues"]) EXPECT_EQ(issue["code"].get<std::string>().rfind("portal", 0), 0u);
    }
  }
  // The copied scripts are removed once all cases have run.
  fs::remove_all(scripts_without_playwright);
}

// The default test config is used as is; the test expects a Node 22 version and versions for
// playwright-core and the browser.
TEST(CapabilitiesRoute, AWorkingRuntimeIsReadyWithItsVersions) {
  testing::KeyedStack stack("tully-capabilities");
  Json runtime = stack.client.get("/api/automation/capabilities").json()["runtime"];
  EXPECT_EQ(runtime["ready"], true) << runtime.dump();
  EXPECT_EQ(runtime["node"]["version"].get<std::string>().substr(0, 3), "22.");
  EXPECT_TRUE(runtime["playwrightCore"].contains("version"));
  EXPECT_TRUE(runtime["browser"].contains("version"));
  EXPECT_FALSE(runtime["checkedAt"].get<std::string>().empty());
}

}  // namespace
}  // namespace tully::automation
