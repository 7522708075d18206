// The real stack process is SIGKILLed while a client keeps writing over HTTP, or while a chat reply is streaming;
// after every restart the last acknowledged write is there, an unfinished chat turn left nothing behind and the
// database is intact.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "domain/jobs/catalogue.hpp"
#include "domain/jobs/classify.hpp"
#include "domain/jobs/ingest.hpp"
#include "domain/schema.hpp"
#include "domain/settings/taxonomy.hpp"
#include "store/database.hpp"
#include "store/migrations.hpp"
#include "support/ai_fake.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

// Handle for one running stack: the child's pid for kill and waitpid, and the port parsed from its
// startup log. Zero means the port has not been announced yet.
struct StackProcess {
  pid_t pid = -1;
  uint16_t port = 0;
};

// Starts tully-stack on a free port and waits for its "listening on port N" line.
StackProcess start_stack(const std::filesystem::path& dir) {
  // The child's standard error goes into this pipe so the parent can read the startup log and find
  // the announced port.
  int err[2];
  if (::pipe(err) != 0) throw std::runtime_error("pipe failed");
  std::string data = "TULLY_DATA_DIR=" + dir.string();
  // execle gives the child only this environment. PORT=0 leaves the choice of port to the stack,
  // which is why the port is read back from its log.
  const char* env[] = {"PORT=0", "HOST=127.0.0.1", data.c_str(), "TULLY_DISABLE_AUTH=1", "TULLY_LOG_REQUESTS=0",
                       nullptr};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err[1], STDERR_FILENO);
    ::close(err[0]);
    ::close(err[1]);
    ::execle(TULLY_STACK_EXECUTABLE, "tully-stack", nullptr, env);
    ::_exit(127);
  }
  ::close(err[1]);
  // The log is accumulated because a read may split the announcement anywhere.
  std::string log;
  char buffer[512];
  StackProcess process{pid, 0};
  while (process.port == 0) {
    ssize_t n = ::read(err[0], buffer, sizeof buffer);
    // End of file or a read error means the child closed standard error or exited before
    // announcing. The loop ends with port 0, and the throw below carries the collected log.
    if (n <= 0) break;
    log.append(buffer, static_cast<size_t>(n));
    auto at = log.find("listening on port ");
    // The port is parsed only once the line's newline has arrived, so a number cut off by a read
    // boundary is never taken. The offset 18 is the length of "listening on port ". For example,
    // "listening on port 41234\n" yields 41234.
    if (at != std::string::npos && log.find('\n', at) != std::string::npos)
      process.port = static_cast<uint16_t>(std::stoi(log.substr(at + 18)));
  }
  ::close(err[0]);  // later log lines go nowhere; the stack does not depend on its standard error
  if (process.port == 0) throw std::runtime_error("the stack did not start: " + log);
  return process;
}

// Maps "write 17" to 17. A missing or differently shaped summary gives -1, which is below every
// real write number.
int summary_number(const nlohmann::json& profile) {
  auto summary = profile.value("summary", std::string());
  return summary.starts_with("write ") ? std::stoi(summary.substr(6)) : -1;
}

TEST(StackDurability, AcknowledgedHttpWritesSurviveTwentySigkills) {
  ::signal(SIGPIPE, SIG_IGN);
  // One data directory is shared by all rounds, so each restart sees what the previous killed
  // process left behind.
  auto dir = fresh_temp_dir("tully-stack-kill");
  std::mt19937 random(std::random_device{}());
  // -1 stands for "nothing acknowledged yet", so the first round's check passes against a fresh
  // database.
  int last_acknowledged = -1;
  int next = 0;

  for (int round = 0; round < 20; ++round) {
    auto process = start_stack(dir);
    Client client(process.port);
    int stored = summary_number(client.get("/api/user/profile").json());
    // The stored number may exceed the last acknowledged one: a write can commit while its
    // response is lost to the kill. It must never be lower.
    ASSERT_GE(stored, last_acknowledged) << "round " << round << ": an acknowledged write was lost";
    // Numbering continues past whatever is stored, so numbers keep increasing and the ordering
    // check stays meaningful.
    next = std::max(next, stored + 1);

    std::atomic<int> acknowledged{-1};
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    // `start` is captured by value, so later changes to `next` do not reach this writer.
    std::thread writer([&, start = next] {
      // The destructor sets `finished` on every way out of the lambda: a stop, a non-200 return,
      // or a caught exception.
      struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = true; }
      } done{finished};
      for (int n = start; !stop; ++n) {
        try {
          auto result = client.put("/api/user/profile", {{"summary", "write " + std::to_string(n)}});
          if (result.status != 200) return;
          // A number counts as acknowledged only after the stack answered 200 for it.
          acknowledged = n;
        } catch (const std::exception&) {
          return;  // the stack is gone
        }
      }
    });
    // Waits for 1 to 25 further acknowledgements. For example, with next 40 and a draw of 7, the
    // kill waits for acknowledged ≥ 47 unless the writer ends first.
    int wanted = next + std::uniform_int_distribution(1, 25)(random);
    while (acknowledged < wanted && !finished) std::this_thread::yield();
    EXPECT_FALSE(finished) << "round " << round << ": the writer failed before the kill";
    ::usleep(std::uniform_int_distribution(0, 2000)(random));  // usually inside the next write
    ::kill(process.pid, SIGKILL);
    // Reaping the child ensures the process is gone before the database file is opened below.
    int status = 0;
    ::waitpid(process.pid, &status, 0);
    // `stop` is set only after the kill. The writer's in-flight request then fails or gets a
    // non-200 answer, so join returns.
    stop = true;
    writer.join();
    last_acknowledged = acknowledged;
    next = last_acknowledged + 1;

    // Opens the file exactly as the killed process left it, before any restart can repair it.
    store::Database db(dir / "tullyforge.db");
    db.read([&] {
      auto check = db.prepare("PRAGMA integrity_check");
      ASSERT_TRUE(check.step());
      EXPECT_EQ(check.text(0), "ok") << "round " << round;
    });
  }
  // One more start checks the last round's acknowledged write, which the loop itself never reads
  // back.
  auto process = start_stack(dir);
  EXPECT_GE(summary_number(Client(process.port).get("/api/user/profile").json()), last_acknowledged);
  ::kill(process.pid, SIGKILL);
  ::waitpid(process.pid, nullptr, 0);
  std::filesystem::remove_all(dir);
}

// Opens the database directly, with no stack running, and expects SQLite's integrity check to
// report "ok".
void expect_intact(const std::filesystem::path& dir) {
  store::Database db(dir / "tullyforge.db");
  db.read([&] {
    auto check = db.prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.text(0), "ok");
  });
}

TEST(StackDurability, ASigkillMidReplyLeavesNoTraceOfThatTurnAndKeepsEveryFinishedOne) {
  ::signal(SIGPIPE, SIG_IGN);
  auto dir = fresh_temp_dir("tully-chat-kill");
  // The fake plays a local model endpoint. Its `hold` model below keeps back the end of a reply
  // until release.
  AiFake fake("openai_compatible.mjs", {"--flavour", "local"});
  const std::string session = "3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b";
  const std::string unfinished = "This turn never finishes";

  auto process = start_stack(dir);
  Client client(process.port);
  // An ASSERT inside this lambda returns only from the lambda, not from the test.
  auto use_model = [&](const std::string& model) {
    auto saved = client.put("/api/settings", {{"localModelEndpoint", fake.base_url()}, {"localModelName", model}});
    ASSERT_EQ(saved.status, 200) << saved.body;
  };
  use_model("fake-local-model");
  std::vector<std::string> finished_ids;
  // Two complete turns in the same session. Their ids are kept in order for comparison with the
  // export after the restart.
  for (const char* message : {"First question", "Second question"}) {
    auto answered = client.post("/api/ai/chat", {{"message", message}, {"sessionId", session}});
    ASSERT_EQ(answered.status, 200) << answered.body;
    finished_ids.push_back(answered.json().at("id").get<std::string>());
  }
  // Usage figures after the two finished turns. The killed turn must leave all of them unchanged.
  const nlohmann::json usage_before = client.get("/api/ai/usage").json();
  ASSERT_EQ(usage_before["totalMessages"], 2);

  // The fake holds the last piece of this reply: the stack is killed while the turn is under way.
  use_model("hold");
  {
    // 101 is the WebSocket protocol switch.
    WebSocket socket(process.port, "/api/ws/chat", "tullyforge://localhost");
    ASSERT_EQ(socket.handshake_status(), 101);
    socket.send_text(nlohmann::json({{"content", unfinished}, {"sessionId", session}}).dump());
    // value_or("null") makes a closed socket parse to null, so the assertion fails with a dump
    // instead of throwing.
    const auto first = nlohmann::json::parse(socket.read_text().value_or("null"));
    ASSERT_EQ(first["type"], "stream_chunk") << first.dump();
    ::kill(process.pid, SIGKILL);
    ::waitpid(process.pid, nullptr, 0);
  }
  // Released only after the kill, so the held reply cannot reach the stack.
  fake.release();
  expect_intact(dir);

  process = start_stack(dir);
  Client after(process.port);
  const auto exported = after.get("/api/settings/export");
  const nlohmann::json turns = exported.json()["chat"]["turns"];
  // Only the two finished turns may appear, in their original order, each with a non-empty reply.
  ASSERT_EQ(turns.size(), finished_ids.size()) << turns.dump();
  for (std::size_t i = 0; i < turns.size(); ++i) {
    EXPECT_EQ(turns[i]["id"], finished_ids[i]);
    EXPECT_FALSE(turns[i]["reply"].get<std::string>().empty());
  }
  // The unfinished message's text must appear nowhere in the export.
  EXPECT_EQ(exported.body.find(unfinished), std::string::npos) << "the unfinished turn was stored";
  const nlohmann::json usage_after = after.get("/api/ai/usage").json();
  for (const char* field : {"totalMessages", "assistantMessages", "inputTokens", "outputTokens", "failures"})
    EXPECT_EQ(usage_after[field], usage_before[field]) << field;
  ::kill(process.pid, SIGKILL);
  ::waitpid(process.pid, nullptr, 0);
  std::filesystem::remove_all(dir);
}

// A new taxonomy reclassifies the stored jobs in the background, a batch per transaction. A SIGKILL in the middle
// leaves every job either wholly old or wholly new (record, version and index entries together), and the next start
// finishes the work.
TEST(StackDurability, ASigkillDuringReclassificationLeavesWholeBatchesAndTheRestartFinishes) {
  ::signal(SIGPIPE, SIG_IGN);
  auto dir = fresh_temp_dir("tully-reclassify-kill");
  // Ingested as 20 batches of 500 postings each.
  constexpr int kJobs = 10'000;
  {
    store::Database db(dir / "tullyforge.db");
    store::migrate(db, domain::schema_migrations());
    for (int b = 0; b < kJobs / 500; ++b) {
      domain::PostingBatch batch{"greenhouse", "board" + std::to_string(b), "Studio", true, {}};
      for (int i = 0; i < 500; ++i) {
        domain::RawPosting p;
        p.external_id = std::to_string(i);
        p.title = "Tools Programmer " + std::to_string(b * 500 + i);
        // Every description names Zorblax. Only a taxonomy that knows the keyword turns it into a
        // classified value.
        p.description_html = "<p>Pipelines in Zorblax and Python for posting " + std::to_string(b * 500 + i) + ".</p>";
        p.posted_at = "2026-03-01T00:00:00Z";
        batch.postings.push_back(std::move(p));
      }
      domain::ingest_postings(db, batch);
    }
  }
  store::Database reader(dir / "tullyforge.db");
  // An empty `bound` means the SQL has no parameter to bind.
  auto count = [&](const std::string& sql, const std::string& bound = "") {
    return reader.read([&] {
      auto row = reader.prepare(sql);
      if (!bound.empty()) row.bind(1, bound);
      row.step();
      return row.integer(0);
    });
  };
  // The quotes match the JSON string value "Zorblax" in a record, not the unquoted word inside the
  // description text.
  const std::string reclassified = "SELECT COUNT(*) FROM jobs WHERE record LIKE '%\"Zorblax\"%'";
  ASSERT_EQ(count(reclassified), 0);

  auto process = start_stack(dir);
  Client client(process.port);
  nlohmann::json taxonomy = domain::default_job_taxonomy();
  taxonomy["keywords"].push_back({{"id", "technology:900:zorblax"}, {"category", "technology"}, {"label", "Zorblax"},
                                  {"synonyms", nlohmann::json::array()}, {"sortOrder", 900}, {"enabled", true}});
  const auto saved = client.put("/api/settings/job-taxonomy", taxonomy);
  ASSERT_EQ(saved.status, 200) << saved.body;
  // The classifier version of the saved taxonomy, computed the way the stack does. Rows carrying
  // this version must be the reclassified ones.
  const std::string version =
      reader.read([&] { return domain::classifier_for(domain::catalogue_settings(reader).taxonomy)->version(); });

  // Killed as soon as some, not all, jobs follow the new taxonomy.
  std::int64_t before_kill = 0;
  // Polls every 2 ms, for up to 60 s, until the first reclassified job appears, then kills at
  // once.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until && (before_kill = count(reclassified)) == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ::kill(process.pid, SIGKILL);
  ::waitpid(process.pid, nullptr, 0);
  // Counted again after the kill, because more batches may have committed between the last poll
  // and the kill.
  const std::int64_t at_kill = count(reclassified);
  ASSERT_GT(at_kill, 0) << "the reclassification never started";
  EXPECT_LT(at_kill, kJobs) << "the kill came after the whole catalogue was done; nothing was interrupted";

  auto consistent = [&] {
    EXPECT_EQ(reader.read([&] {
                auto check = reader.prepare("PRAGMA integrity_check");
                check.step();
                return check.text(0);
              }),
              "ok");
    EXPECT_EQ(count("SELECT COUNT(*) FROM jobs"), kJobs);
    EXPECT_EQ(count("SELECT COUNT(*) FROM jobs_fts"), kJobs);
    // The record, the version and the match index entry of each job changed together.
    EXPECT_EQ(count("SELECT COUNT(*) FROM jobs WHERE (record LIKE '%\"Zorblax\"%') <> (taxonomy_version = ?1)",
                    version),
              0);
    // Joins the search index to its job through rowid = seq. An index entry must mention Zorblax
    // exactly when its job has the new version.
    EXPECT_EQ(count("SELECT COUNT(*) FROM jobs j JOIN jobs_fts f ON f.rowid = j.seq WHERE (f.technologies LIKE "
                    "'%Zorblax%') <> (j.taxonomy_version = ?1)",
                    version),
              0);
  };
  consistent();

  // The restarted stack must finish the remaining jobs by itself. Progress is polled for up to 120
  // s.
  process = start_stack(dir);
  const auto finish_by = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < finish_by && count(reclassified) < kJobs)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(count(reclassified), kJobs);
  consistent();
  ::kill(process.pid, SIGKILL);
  ::waitpid(process.pid, nullptr, 0);
  // The error_code overload keeps a failed cleanup from throwing.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace tully::testing
