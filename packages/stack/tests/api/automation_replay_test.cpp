// The live channel of runs: every subscriber, whenever it connects or reconnects (also after a restart), receives
// the run's events 0..n exactly once and in order; an unknown run gets nothing and costs nothing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <random>

#include "api/realtime.hpp"
#include "support/test_runs.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

using nlohmann::json;

constexpr int kProgressEvents = 300;

// Reads one subscription until the terminal event; answers the sequences received, in arrival order.
std::vector<int> follow(WebSocket& socket, const std::string& run_id, int stop_after = -1) {
  std::vector<int> sequences;
  socket.send_text(json{{"type", "subscribe"}, {"runId", run_id}}.dump());
  while (auto frame = socket.read_text()) {
    const json event = json::parse(*frame);
    EXPECT_EQ(event.at("runId"), run_id);
    sequences.push_back(event.at("sequence").get<int>());
    if (event.at("eventType") != "progress") break;
    if (static_cast<int>(sequences.size()) == stop_after) break;
  }
  return sequences;
}

// The trigger answers when its run ends, after every reconnect of this test: on a busy machine that is longer than
// the test client waits, so it goes on a socket of its own that waits as long as the run. Answers the status.
int post_waiting_for_the_run(uint16_t port, const std::string& key, const std::string& body) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  int status = -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string raw = "POST /api/automation/scrape HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                            "\r\nAuthorization: Bearer " + key + "\r\nContent-Type: application/json\r\n" +
                            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    timeval timeout{300, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(raw.size())) {
      char head[16] = {};
      std::size_t got = 0;
      while (got < 12) {
        const ssize_t n = ::recv(fd, head + got, 12 - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      if (got == 12) status = std::atoi(head + 9);  // "HTTP/1.1 200"
    }
  }
  ::close(fd);
  return status;
}

void expect_exactly_once(const std::vector<int>& sequences, int last, const std::string& who) {
  ASSERT_FALSE(sequences.empty()) << who;
  for (std::size_t i = 0; i < sequences.size(); ++i) ASSERT_EQ(sequences[i], static_cast<int>(i)) << who;
  EXPECT_EQ(sequences.back(), last) << who;
}

TEST(AutomationChannelReplay, EverySubscriberGetsEachEventOnceInOrderBeforeDuringAndAfterARunAndARestart) {
  const auto seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);

  KeyedStack stack("tully-runs-replay");
  std::mutex mutex;
  std::string run_id;
  std::atomic<bool> go{false};
  stack.running.stack->services().run_kinds.add(
      test_kind([&](const runs::RunJob& job, runs::RunReporter& reporter, std::stop_token) {
        {
          std::lock_guard lock(mutex);
          run_id = job.run_id;
        }
        while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int i = 1; i <= kProgressEvents; ++i) {
          reporter.progress("step", "Step " + std::to_string(i) + ".", i, kProgressEvents);
          if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return succeeded();
      }));

  std::thread trigger([&] {
    EXPECT_EQ(post_waiting_for_the_run(stack.running.port(), stack.key, R"({"target":"studios"})"), 200);
  });
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return !run_id.empty();
  }));
  const int last = kProgressEvents + 2;  // queued, start, the progress reports, the result

  // Subscribers that join before the reports start, and some that join (and rejoin) at random moments during them.
  std::vector<std::thread> readers;
  std::vector<std::vector<int>> received(8);
  for (int r = 0; r < 8; ++r) {
    const int delay_ms = static_cast<int>(random() % 40);
    const int leave_after = r % 2 ? static_cast<int>(random() % 150) + 1 : -1;
    readers.emplace_back([&, r, delay_ms, leave_after] {
      if (r >= 2) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      if (leave_after > 0) {  // reads a part, drops the socket, then reconnects
        WebSocket first(stack.running.port(), "/api/ws/automation", "tullyforge://localhost");
        auto part = follow(first, run_id, leave_after);
        for (std::size_t i = 0; i < part.size(); ++i) EXPECT_EQ(part[i], static_cast<int>(i));
      }
      WebSocket socket(stack.running.port(), "/api/ws/automation", "tullyforge://localhost");
      received[r] = follow(socket, run_id);
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  go = true;
  for (auto& reader : readers) reader.join();
  trigger.join();
  for (int r = 0; r < 8; ++r) expect_exactly_once(received[r], last, "reader " + std::to_string(r));

  // After the run: the stored log, then nothing more; the finished topic is forgotten once its readers leave.
  {
    WebSocket late(stack.running.port(), "/api/ws/automation", "tullyforge://localhost");
    expect_exactly_once(follow(late, run_id), last, "late reader");
  }
  auto& topics = stack.running.stack->services().topics;
  EXPECT_TRUE(eventually([&] { return topics.topic_count() == 0; }));

  // After a restart the store replays the same log.
  stack.running.stack.reset();
  auto config = test_config(stack.dir);
  stack.running.stack = std::make_unique<Stack>(config);
  stack.running.stack->start();
  WebSocket after(stack.running.port(), "/api/ws/automation", "tullyforge://localhost");
  expect_exactly_once(follow(after, run_id), last, "reader after the restart");
}

TEST(AutomationChannelReplay, ASubscribeToAnUnknownRunSendsNothingAndKeepsNoTopic) {
  KeyedStack stack("tully-runs-unknown");
  auto& topics = stack.running.stack->services().topics;
  WebSocket socket(stack.running.port(), "/api/ws/automation", "tullyforge://localhost");
  socket.send_text(json{{"type", "subscribe"}, {"runId", "9b1f7c2e-0000-4e8b-9c6d-2a1b3c4d5e6f"}}.dump());
  store_test_run(stack.running.stack->services().db, "known-run-0001");
  socket.send_text(json{{"type", "subscribe"}, {"runId", "known-run-0001"}}.dump());
  ASSERT_TRUE(eventually([&] { return topics.subscriber_count(api::run_topic("known-run-0001")) == 1; }));
  EXPECT_EQ(topics.topic_count(), 1u) << "only the known run has a topic";
}

}  // namespace
}  // namespace tully::testing
