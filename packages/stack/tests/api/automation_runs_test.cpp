// The run engine through its routes, against a real stack: a test kind stands in for the scrape executor.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <set>

#include "domain/gamification/progress_store.hpp"
#include "support/test_runs.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

using nlohmann::json;

// Eight signature bytes and 64 zero bytes: the run's screenshot check accepts this as a PNG, while
// an HTML text written under a .png name is refused.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\0');

// Creates the parent folders first, since the stream cannot open a file in a folder that does not
// exist, then writes the bytes unchanged in binary mode.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A keyed stack with one extra run kind whose work is the given body, plus shortcuts to the
// services, a run's event log, the automation settings and the completion counter.
struct RunStack : KeyedStack {
  explicit RunStack(const std::string& stem, RunBody body) : KeyedStack(stem) {
    // The base stack is already running when this body executes, so the kind is added to its live
    // registry before any test sends a trigger.
    services().run_kinds.add(test_kind(std::move(body)));
  }
  api::Services& services() { return running.stack->services(); }
  json events(const std::string& id) { return client.get("/api/automation/runs/" + id + "/events").json(); }
  // The ASSERT sits in a void function on purpose: gtest's fatal assertions compile only where the
  // enclosing function returns void.
  void set_automation(const json& members) {
    ASSERT_EQ(client.put("/api/settings", {{"automationSettings", members}}).status, 200);
  }
  std::int64_t completed_counter() {
    // The counters are loaded inside a database read, and a counter that was never written reads
    // as 0, so a stack with no rewarded runs yields 0 rather than failing.
    auto counters = services().db.read([&] { return domain::load_counters(services().db); });
    auto it = counters.find("automationCompleted");
    return it == counters.end() ? 0 : it->second;
  }
};

// Every frame passes the client's event schema: no blank texts, the envelope, contiguous sequences, one terminal
// event and only at the end, progress never success or error.
void expect_well_formed_log(const json& events, const std::string& run_id) {
  // Fatal here, so an empty log stops the helper before `events.back()` is reached on an empty
  // array.
  ASSERT_FALSE(events.empty());
  for (std::size_t i = 0; i < events.size(); ++i) {
    const json& event = events[i];
    EXPECT_EQ(event.at("protocolVersion"), "1.0");
    EXPECT_EQ(event.at("runId"), run_id);
    // The sequence must equal the index, so numbering starts at 0 with no gaps or repeats; for
    // example, a log of five frames must carry 0 to 4 in order.
    EXPECT_EQ(event.at("sequence"), static_cast<int>(i));
    EXPECT_FALSE(event.at("timestamp").get<std::string>().empty());
    const std::string type = event.at("eventType");
    const bool last = i + 1 == events.size();
    if (type == "progress") {
      const std::string status = event.at("status");
      // A cancelled progress frame is accepted only as the last one, because a cancel ends the log
      // without a separate terminal event.
      EXPECT_TRUE(status == "pending" || status == "running" || (status == "cancelled" && last)) << event;
      EXPECT_FALSE(event.at("action").get<std::string>().empty());
      if (event.contains("message")) {
        EXPECT_FALSE(event["message"].get<std::string>().empty());
      }
    } else {
      // Any type other than progress counts as terminal, and a terminal frame anywhere but last
      // fails.
      EXPECT_TRUE(last) << "a terminal event before the end: " << event;
    }
  }
  const json& end = events.back();
  // Without this check, a log of progress frames alone would pass the loop above, because no
  // terminal event would be required.
  EXPECT_TRUE(end["eventType"] != "progress" || end["status"] == "cancelled") << "no terminal event: " << end;
}

// The trigger route answers only after the run has ended, so its response is the finished record
// and can be compared field by field with the stored record and the event log.
TEST(AutomationRuns, TriggerAnswersTheFinishedRunAndItsRecordAgreesWithItsEvents) {
  RunStack stack("tully-runs-trigger", [](const runs::RunJob& job, runs::RunReporter& reporter, std::stop_token) {
    // The "empty" target completes normally but reports `success: false` in its output, which the
    // second half of the test expects to read as an error.
    if (job.input.at("target") == "empty") {
      runs::RunOutcome outcome;
      outcome.output = {{"success", false}, {"error", "Nothing was found."}, {"scraped", 0}, {"upserted", 0}};
      return outcome;
    }
    reporter.progress("list_page", "Read list page 1 of 2.", 1, 2);
    reporter.progress("list_page", "   ", 2, 2);  // a blank message is left out, not sent empty
    write_file(job.run_dir / "screenshots" / "001.png", kPng);
    write_file(job.run_dir / "screenshots" / "002.png", "<html>not a picture</html>");
    // Only the real PNG is accepted; the HTML file under a .png name and a name that climbs out of
    // the folder are both refused.
    EXPECT_TRUE(reporter.screenshot("001.png"));
    EXPECT_FALSE(reporter.screenshot("002.png"));
    EXPECT_FALSE(reporter.screenshot("../../etc/passwd"));
    // The second step has an empty action and is expected to be dropped from the stored output.
    return succeeded({{"scraped", 3}, {"upserted", 2},
                      {"steps", {{{"action", "list_page"}, {"status", "ok"}}, {{"action", ""}, {"status", "ok"}}}}});
  });

  auto answer = stack.client.post("/api/automation/scrape", {{"target", "jobs_hitmarker"}});
  ASSERT_EQ(answer.status, 200) << answer.body;
  const json run = answer.json();
  const std::string id = run.at("id");
  // 36 characters, the length of a hyphenated UUID.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(run.at("status"), "success");
  EXPECT_EQ(run.at("progress"), 100);
  EXPECT_EQ(run.at("input"), (json{{"target", "jobs_hitmarker"}}));
  EXPECT_EQ(run.at("output").at("scraped"), 3);
  EXPECT_EQ(run.at("output").at("steps").size(), 1u) << "a step without an action is dropped";
  EXPECT_EQ(run.at("screenshots"), json::array({"001.png"}));
  EXPECT_EQ(run.at("output").at("screenshots"), json::array({"001.png"}));
  // One warning is expected in this output; the test checks only the count, not the text.
  EXPECT_EQ(run.at("output").at("warnings").size(), 1u);
  EXPECT_TRUE(run.at("exitCode").is_null());
  EXPECT_FALSE(run.at("aborted"));
  EXPECT_TRUE(run.at("executionMs").is_number_integer());
  // Reading the run by id must give exactly the object the trigger returned.
  EXPECT_EQ(stack.client.get("/api/automation/runs/" + id).json(), run);

  const json events = stack.events(id);
  expect_well_formed_log(events, id);
  // Five frames: queued, start, the two progress calls from the body, then the terminal frame.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].at("action"), "queued");
  EXPECT_EQ(events[0].at("status"), "pending");
  EXPECT_EQ(events[1].at("action"), "start");
  // The third progress frame is the one reported with a blank message, so the member is left out
  // entirely.
  EXPECT_FALSE(events[3].contains("message"));
  EXPECT_EQ(events[4].at("result").at("screenshots"), json::array({"001.png"}));
  EXPECT_TRUE(events[4].at("result").at("error").is_null());
  // `after=3` returns only the frames with a sequence above 3, which here is the single terminal
  // frame.
  EXPECT_EQ(stack.client.get("/api/automation/runs/" + id + "/events?after=3").json(), json::array({events[4]}));
  EXPECT_EQ(stack.completed_counter(), 1) << "a successful run is rewarded in its terminal transaction";

  // A run whose work finished without success reads as an error with the result's text, and earns nothing.
  const json failed = stack.client.post("/api/automation/scrape", {{"target", "empty"}}).json();
  EXPECT_EQ(failed.at("status"), "error");
  EXPECT_EQ(failed.at("error"), "Nothing was found.");
  EXPECT_EQ(failed.at("output").at("error"), "Nothing was found.");
  EXPECT_EQ(stack.events(failed.at("id")).back().at("result").at("success"), false);
  // Still 1: the failed run added nothing to the counter.
  EXPECT_EQ(stack.completed_counter(), 1);
}

TEST(AutomationRuns, BadRequestsAreRefusedWithoutCreatingARun) {
  RunStack stack("tully-runs-refusals", [](const runs::RunJob&, runs::RunReporter&, std::stop_token) {
    return succeeded();
  });
  // A valid time ten minutes ahead, so the case with no target fails on `target` alone.
  const std::string soon = iso_time(std::chrono::system_clock::now() + std::chrono::minutes(10));
  struct Case {
    std::string method, path;
    json body;
    int status;
    // Empty for the 404 cases, which name no field.
    std::string field;  // the field the 422 names
  };
  // Each refused schedule time shows one rule: missing, not a date, a number, no zone, in the
  // past, under five seconds ahead or 400 days ahead. The list filters refuse an unknown type or
  // status and a limit of 0 or 1001. An unknown run id gives 404 on all three run routes.
  const std::vector<Case> cases = {
      {"POST", "/api/automation/scrape", json::object(), 422, "target"},
      {"POST", "/api/automation/scrape/schedule", {{"target", "studios"}}, 422, "runAt"},
      {"POST", "/api/automation/scrape/schedule", {{"target", "studios"}, {"runAt", "tomorrow"}}, 422, "runAt"},
      {"POST", "/api/automation/scrape/schedule", {{"target", "studios"}, {"runAt", 1765000000}}, 422, "runAt"},
      {"POST", "/api/automation/scrape/schedule", {{"target", "studios"}, {"runAt", "2030-01-01T10:00:00"}}, 422,
       "runAt"},  // no zone
      {"POST", "/api/automation/scrape/schedule", {{"target", "studios"}, {"runAt", "2020-01-01T10:00:00Z"}}, 422,
       "runAt"},  // past
      {"POST", "/api/automation/scrape/schedule",
       {{"target", "studios"}, {"runAt", iso_time(std::chrono::system_clock::now() + std::chrono::seconds(2))}}, 422,
       "runAt"},  // less than 5 s ahead
      {"POST", "/api/automation/scrape/schedule",
       {{"target", "studios"}, {"runAt", iso_time(std::chrono::system_clock::now() + std::chrono::days(400))}}, 422,
       "runAt"},
      {"POST", "/api/automation/scrape/schedule", {{"runAt", soon}}, 422, "target"},
      {"GET", "/api/automation/runs?type=crawl", nullptr, 422, "type"},
      {"GET", "/api/automation/runs?status=done", nullptr, 422, "status"},
      {"GET", "/api/automation/runs?limit=0", nullptr, 422, "limit"},
      {"GET", "/api/automation/runs?limit=1001", nullptr, 422, "limit"},
      {"GET", "/api/automation/runs/9b1f7c2e-0000-4e8b-9c6d-2a1b3c4d5e6f", nullptr, 404, ""},
      {"GET", "/api/automation/runs/9b1f7c2e-0000-4e8b-9c6d-2a1b3c4d5e6f/events", nullptr, 404, ""},
      {"POST", "/api/automation/runs/9b1f7c2e-0000-4e8b-9c6d-2a1b3c4d5e6f/cancel", nullptr, 404, ""},
  };
  for (const auto& c : cases) {
    // A null body is sent as an empty request body, which the GET cases need.
    auto answer = stack.client.request(c.method, c.path, c.body.is_null() ? "" : c.body.dump());
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path << " " << c.body << ": " << answer.body;
    // Parsing without exceptions means a non-JSON answer becomes a discarded value, so the checks
    // below fail instead of the test throwing.
    const json error = json::parse(answer.body, nullptr, false);
    if (!c.field.empty()) {
      // The pattern is searched in the whole serialized error, so it matches wherever the error
      // nests its `field` member.
      EXPECT_NE(error.dump().find("\"field\":\"" + c.field + "\""), std::string::npos) << answer.body;
    }
    if (c.status == 404) {
      EXPECT_EQ(error.value("message", ""), "Run not found.");
    }
  }
  // None of the refused requests left a run behind.
  EXPECT_EQ(stack.client.get("/api/automation/runs").json(), json::array());
}

// A run that holds until the test lets it go (or is told to stop).
struct Gate {
  // Atomic because run threads poll it while the test thread sets it, without holding the mutex.
  std::atomic<bool> open{false};
  // Guards `started`, which run threads append to and the test thread reads.
  std::mutex mutex;
  std::vector<std::string> started;  // run ids in the order they started
  // The body captures `this`. Each test declares its Gate before its RunStack, so the Gate is
  // destroyed after the stack and outlives every run that uses it.
  RunBody body() {
    return [this](const runs::RunJob& job, runs::RunReporter& reporter, std::stop_token cancel) {
      {
        std::lock_guard lock(mutex);
        started.push_back(job.run_id);
      }
      reporter.progress("wait", "Holding until released.");
      while (!open && !cancel.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // It returns success even when it was stopped. The cancel test still expects cancelled runs,
      // so that status comes from the cancel and not from this outcome.
      return succeeded();
    };
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return started.size();
  }
  std::string id(std::size_t i) {
    std::lock_guard lock(mutex);
    // `at` throws if fewer than i + 1 runs have started, so callers wait on `count()` first.
    return started.at(i);
  }
};

// A trigger sent from its own thread, since it answers only when the run has ended.
struct PendingTrigger {
  // Gets its own client on the stack's port and key, so the blocking post does not tie up the
  // test's main client. The thread captures `this`, so the object must stay where it is.
  PendingTrigger(RunStack& stack, const std::string& target) : client(stack.running.port()) {
    client.use_key(stack.key);
    thread = std::thread([this, target] { answer = client.post("/api/automation/scrape", {{"target", target}}); });
  }
  // Must be called before the object is destroyed, because destroying a joinable `std::thread`
  // terminates the program. `answer` is safe to read only after the join.
  HttpResult wait() {
    thread.join();
    return answer;
  }
  Client client;
  HttpResult answer;
  std::thread thread;
};

TEST(AutomationRuns, OneLiveRunPerTargetAndFurtherRunsWaitInOrder) {
  Gate gate;
  RunStack stack("tully-runs-queue", gate.body());
  PendingTrigger first(stack, "jobs_grackle");
  // Waits until the body has actually started, so the target's run is live when the duplicate
  // trigger arrives.
  ASSERT_TRUE(eventually([&] { return gate.count() == 1; }));

  auto again = stack.client.post("/api/automation/scrape", {{"target", "jobs_grackle"}});
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.json().at("message"), "A scrape of jobs_grackle is already running.");
  // The conflict names the live run's id, which the gate recorded as the first start.
  EXPECT_EQ(again.json().at("details").at("runId"), gate.id(0));

  // maxConcurrentRuns is 1: the next two wait as pending, first in first out.
  PendingTrigger second(stack, "studios");
  // Each wait confirms the previous trigger is queued before the next one is sent, so their
  // arrival order is fixed.
  ASSERT_TRUE(eventually([&] { return stack.client.get("/api/automation/runs?status=pending").json().size() == 1; }));
  PendingTrigger third(stack, "jobs_pocketgamer");
  ASSERT_TRUE(eventually([&] { return stack.client.get("/api/automation/runs?status=pending").json().size() == 2; }));
  EXPECT_EQ(gate.count(), 1u);
  // Opening the gate lets the live run finish; the queued runs then start one at a time, and each
  // passes through the already open gate.
  gate.open = true;
  for (auto* trigger : {&first, &second, &third}) {
    auto answer = trigger->wait();
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.json().at("status"), "success");
  }
  ASSERT_EQ(gate.count(), 3u);
  // The start order recorded by the gate matches the order the triggers were sent, which shows the
  // queue is first in, first out.
  EXPECT_EQ(stack.client.get("/api/automation/runs/" + gate.id(1)).json().at("input").at("target"), "studios");
  EXPECT_EQ(stack.client.get("/api/automation/runs/" + gate.id(2)).json().at("input").at("target"),
            "jobs_pocketgamer");
}

// Checks the run record and then its log, whose final frame must be a cancelled progress event.
void expect_cancelled(RunStack& stack, const json& run) {
  EXPECT_EQ(run.at("status"), "cancelled");
  EXPECT_TRUE(run.at("aborted").get<bool>());
  EXPECT_EQ(run.at("error").at("code"), "AUTOMATION_CANCELLED");
  const json events = stack.events(run.at("id"));
  expect_well_formed_log(events, run.at("id"));
  EXPECT_EQ(events.back().at("status"), "cancelled");
}

// One running run, one queued run, one schedule; each one's cancel ends it, and a second cancel is
// refused.
TEST(AutomationRuns, CancelStopsARunningRunTakesAWaitingOneOutOfTheQueueAndRefusesAFinishedOne) {
  Gate gate;
  RunStack stack("tully-runs-cancel", gate.body());
  PendingTrigger running(stack, "jobs_grackle");
  ASSERT_TRUE(eventually([&] { return gate.count() == 1; }));
  PendingTrigger waiting(stack, "studios");
  json queued;
  ASSERT_TRUE(eventually([&] {
    queued = stack.client.get("/api/automation/runs?status=pending").json();
    return queued.size() == 1;
  }));

  // The queued run is cancelled before it starts, and the trigger waiting on it is answered at
  // once.
  auto cancelled_waiting = stack.client.post("/api/automation/runs/" + queued[0].at("id").get<std::string>() + "/cancel");
  ASSERT_EQ(cancelled_waiting.status, 200) << cancelled_waiting.body;
  expect_cancelled(stack, cancelled_waiting.json());
  EXPECT_EQ(waiting.wait().json().at("status"), "cancelled") << "the waiting trigger is answered with the cancel";

  // Cancelling the live run sets its stop token, which ends the gate's wait loop.
  auto cancelled_running = stack.client.post("/api/automation/runs/" + gate.id(0) + "/cancel");
  ASSERT_EQ(cancelled_running.status, 200) << cancelled_running.body;
  expect_cancelled(stack, cancelled_running.json());
  EXPECT_EQ(running.wait().json().at("status"), "cancelled");
  EXPECT_EQ(gate.count(), 1u) << "the cancelled waiting run never started";
  EXPECT_EQ(stack.completed_counter(), 0);

  // A run that has already ended cannot be cancelled again: 409.
  auto again = stack.client.post("/api/automation/runs/" + gate.id(0) + "/cancel");
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.json().at("message"), "This run has already finished.");

  // A schedule cancelled before its time never fires.
  auto schedule = stack.client.post(
      "/api/automation/scrape/schedule",
      {{"target", "studios"}, {"runAt", iso_time(std::chrono::system_clock::now() + std::chrono::seconds(6))}});
  ASSERT_EQ(schedule.status, 200) << schedule.body;
  const std::string scheduled_id = schedule.json().at("id");
  EXPECT_EQ(schedule.json().at("status"), "pending");
  // A scheduled run's log opens with "scheduled" instead of "queued".
  EXPECT_EQ(stack.events(scheduled_id).at(0).at("action"), "scheduled");
  expect_cancelled(stack, stack.client.post("/api/automation/runs/" + scheduled_id + "/cancel").json());
  EXPECT_EQ(stack.client.post("/api/automation/runs/" + scheduled_id + "/cancel").status, 409);
}

TEST(AutomationRuns, EachWayARunCanFailEndsItWithOneErrorEvent) {
  RunStack stack("tully-runs-faults", [](const runs::RunJob& job, runs::RunReporter& reporter, std::stop_token cancel) {
    const std::string target = job.input.at("target");
    reporter.progress("work", "Working.");
    runs::RunOutcome outcome;
    // "slow" blocks until the stop token fires, which happens only through the defaultTimeout of 1
    // set below.
    if (target == "slow") wait_for_stop(cancel);
    // The exception escapes the body; the engine must turn it into an error run rather than lose
    // it.
    if (target == "throws") throw std::runtime_error("the executor broke");
    if (target == "protocol") {
      outcome.errored = true;
      outcome.error_code = "SCRIPT_PROTOCOL_ERROR";
      outcome.error_message = "Line 3: not JSON.";
      // The exit code must come through to the run's `exitCode`.
      outcome.exit_code = 137;
    }
    if (target == "odd-code") {
      outcome.errored = true;
      outcome.error_code = "SOMETHING_ELSE";
      // An unknown code with an empty message is expected to come out as UNKNOWN_ERROR, still with
      // a non-empty message.
      outcome.error_message = "";
    }
    return outcome;
  });
  // Set once before the loop; it matters only to the "slow" case.
  stack.set_automation({{"defaultTimeout", 1}});
  struct Case {
    std::string target, code;
    bool timed_out;
    json exit_code;
  };
  for (const Case& c : std::vector<Case>{{"slow", "AUTOMATION_TIMEOUT", true, nullptr},
                                         {"throws", "AUTOMATION_RUNTIME_ERROR", false, nullptr},
                                         {"protocol", "SCRIPT_PROTOCOL_ERROR", false, 137},
                                         {"odd-code", "UNKNOWN_ERROR", false, nullptr}}) {
    auto answer = stack.client.post("/api/automation/scrape", {{"target", c.target}});
    ASSERT_EQ(answer.status, 200) << answer.body;
    const json run = answer.json();
    EXPECT_EQ(run.at("status"), "error") << c.target;
    EXPECT_EQ(run.at("error").at("code"), c.code) << c.target;
    EXPECT_FALSE(run.at("error").at("message").get<std::string>().empty()) << c.target;
    EXPECT_EQ(run.at("timedOut"), c.timed_out) << c.target;
    EXPECT_EQ(run.at("exitCode"), c.exit_code) << c.target;
    const json events = stack.events(run.at("id"));
    expect_well_formed_log(events, run.at("id"));
    EXPECT_EQ(events.back().at("eventType"), "error") << c.target;
    // The terminal event carries the same error object as the run record.
    EXPECT_EQ(events.back().at("error"), run.at("error")) << c.target;
  }
  EXPECT_EQ(stack.completed_counter(), 0);
}

TEST(AutomationRuns, ScreenshotRouteServesOnlyTheRunsOwnPngs) {
  RunStack stack("tully-runs-shots", [](const runs::RunJob& job, runs::RunReporter& reporter, std::stop_token) {
    if (job.input.at("target") == "other") {
      write_file(job.run_dir / "screenshots" / "009.png", kPng);
      reporter.screenshot("009.png");
      return succeeded();
    }
    // Each file has its own contents, so the test can tell which file a route served.
    write_file(job.run_dir / "screenshots" / "001.png", kPng + "first");
    write_file(job.run_dir / "screenshots" / "002.png", kPng + "second");
    reporter.screenshot("001.png");
    reporter.screenshot("002.png");
    // Put in place after they were checked: a link out of the folder, a file that is no PNG, one never reported.
    std::filesystem::remove(job.run_dir / "screenshots" / "002.png");
    // The link replaces a file that was already reported, so only a check made when serving can
    // refuse it.
    std::filesystem::create_symlink("/etc/passwd", job.run_dir / "screenshots" / "002.png");
    write_file(job.run_dir / "screenshots" / "003.png", kPng);
    return succeeded();
  });
  const std::string id = stack.client.post("/api/automation/scrape", {{"target", "studios"}}).json().at("id");
  const std::string other = stack.client.post("/api/automation/scrape", {{"target", "other"}}).json().at("id");
  // The other run's own screenshot is served normally, so its later 404 under this run's id comes
  // from ownership alone.
  ASSERT_EQ(stack.client.get("/api/automation/screenshots/" + other + "/009.png").status, 200);
  const std::string base = "/api/automation/screenshots/" + id + "/";

  // An index into the reported list and the file name both reach the first screenshot.
  for (const std::string& path : {base + "0", base + "001.png"}) {
    auto image = stack.client.get(path);
    ASSERT_EQ(image.status, 200) << path;
    EXPECT_EQ(image.body, kPng + "first");
    EXPECT_EQ(image.header("content-type"), "image/png");
    EXPECT_EQ(image.header("x-content-type-options"), "nosniff");
    EXPECT_EQ(image.header("content-security-policy"), "default-src 'none'");
  }
  // The traversal forms may fail as either 400 or 404; the other cases must give exactly 404.
  // Index 1 points at the replaced link and index 2 is past the two reported files.
  const std::vector<std::pair<std::string, std::set<int>>> refused = {
      {base + "..", {400, 404}},
      {base + "%2e%2e", {400, 404}},
      {base + "..%2f..%2fetc%2fpasswd", {400, 404}},
      {base + "%2fetc%2fpasswd", {400, 404}},
      {base + "screenshots%5c001.png", {400, 404}},
      {base + "2", {404}},             // beyond the list
      {base + "-1", {404}},
      {base + "99999999999999999999", {404}},
      {base + "1", {404}},             // the link put in place of 002.png
      {base + "002.png", {404}},
      {base + "003.png", {404}},       // in the folder, never reported
      {base + "009.png", {404}},       // another run's screenshot
      {"/api/automation/screenshots/" + other + "/001.png", {404}},
  };
  for (const auto& [path, statuses] : refused) {
    auto answer = stack.client.get(path);
    EXPECT_TRUE(statuses.count(answer.status)) << path << " answered " << answer.status;
    // However a path fails, no body may carry text from the linked system file.
    EXPECT_EQ(answer.body.find("root:"), std::string::npos) << path;
  }
  Client keyless(stack.running.port());
  // A client without the key is refused even for a valid screenshot.
  EXPECT_EQ(keyless.get(base + "0").status, 401);
}

TEST(AutomationRuns, ListAndDashboardCountTheSameRuns) {
  Gate gate;
  // Opened before the stack starts, so every scrape finishes straight away.
  gate.open = true;
  RunStack stack("tully-runs-counts", gate.body());
  // A second kind, "job_apply", whose work ends with `success: false` and so becomes an error run.
  stack.running.stack->services().run_kinds.add(test_kind(
      [](const runs::RunJob&, runs::RunReporter&, std::stop_token) {
        runs::RunOutcome outcome;
        outcome.output = {{"success", false}, {"error", "No listings."}};
        return outcome;
      },
      "job_apply"));
  for (const char* target : {"a-1", "a-2", "a-3"})
    ASSERT_EQ(stack.client.post("/api/automation/scrape", {{"target", target}}).status, 200);
  // Starting a run through the service returns it as pending straight away; the poll below waits
  // until it has ended in error.
  ASSERT_EQ(stack.services().runs.start_run("job_apply", {{"target", "x"}}).at("status"), "pending");
  ASSERT_TRUE(eventually([&] { return stack.client.get("/api/automation/runs?status=error").json().size() == 1; }));
  stack.client.post("/api/automation/scrape/schedule",
                    {{"target", "later"}, {"runAt", iso_time(std::chrono::system_clock::now() + std::chrono::hours(1))}});

  const json all = stack.client.get("/api/automation/runs").json();
  // Five runs: three successful scrapes, one failed job_apply run and the pending schedule.
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(stack.client.get("/api/automation/runs?type=job_apply").json().size(), 1u);
  EXPECT_EQ(stack.client.get("/api/automation/runs?type=scrape&status=success").json().size(), 3u);
  // The newest window holds one run; the live schedule is listed as well.
  const json window = stack.client.get("/api/automation/runs?limit=1&status=pending").json();
  EXPECT_EQ(window.size(), 1u);
  // The schedule was created last, so the newest scrape is that pending run.
  EXPECT_EQ(stack.client.get("/api/automation/runs?limit=1&type=scrape").json().size(), 1u)
      << "the newest is the live schedule itself";
  EXPECT_EQ(stack.client.get("/api/automation/runs?limit=2&status=success").json().size(), 2u);

  const json automation = stack.client.get("/api/stats/dashboard").json().at("automation");
  EXPECT_EQ(automation.at("totalRuns"), 5);
  EXPECT_EQ(automation.at("successfulRuns"), 3);
  EXPECT_EQ(automation.at("successRate"), 75) << "3 of the 4 finished runs; the pending schedule is not finished";
  // Every run was created today, pending ones included.
  EXPECT_EQ(automation.at("todayRuns"), 5);
  ASSERT_EQ(automation.at("recentRuns").size(), 5u);
  // `recentRuns` is ordered like the run list, newest first, so its first entry is the pending
  // schedule.
  EXPECT_EQ(automation.at("recentRuns")[0].at("id"), all[0].at("id"));
  EXPECT_EQ(automation.at("recentRuns")[0].at("status"), "pending");
}

}  // namespace
}  // namespace tully::testing
