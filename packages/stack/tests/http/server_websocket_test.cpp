// WebSocket sessions in the network layer: a channel that throws costs one message, a reader that stops reading
// is closed without holding up the others, and the threads serving connections survive anything a handler throws.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "api/realtime.hpp"
#include "http/server.hpp"
#include "support/test_runs.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

using http::Json;

// Fails on request: "throw" (std::exception), "throw-int" (anything else), "type-error" (the library's own).
class FaultyChannel : public http::WsChannel {
 public:
  // With fail_open set, on_open throws; the "/ws/cannot-open" route uses this to check the close
  // code for a connection its channel cannot start.
  explicit FaultyChannel(bool fail_open = false) : fail_open_(fail_open) {}
  void on_open(const std::shared_ptr<http::WsConnection>&) override {
    if (fail_open_) throw std::runtime_error("cannot open");
  }
  // Each failing text throws before the echo is sent, so a failed message gets no echo. Any other
  // text comes back as a JSON object with type "echo" and the original text.
  void on_text(const std::shared_ptr<http::WsConnection>& connection, std::string_view text) override {
    if (text == "throw") throw std::runtime_error("a bug");
    if (text == "throw-int") throw 42;
    // Reading "type" as a string when it holds the number 1 makes the JSON library throw its own
    // type error. This is a third kind of failure, beside std::runtime_error and a plain int.
    if (text == "type-error") (void)Json::parse(R"({"type":1})").value("type", "");
    connection->send_text(Json{{"type", "echo"}, {"text", text}}.dump());
  }
  // This always throws, so every connection that closes also runs the path where closing fails.
  void on_close(http::WsConnection&) override { throw std::runtime_error("cannot close"); }

 private:
  bool fail_open_;
};

// Stands up an App with one ping route and two faulty channels on a loopback server. Port 0 lets
// the server pick a free port, which port() reads back.
struct FaultyServer {
  FaultyServer() : app(routes(), {default_cors_origins(), false}, {[] { return false; }, [](std::string_view) { return false; }}),
                   server(app, {"127.0.0.1", 0, 1, 1}) {
    app.add_channel("/ws/faulty", std::make_shared<FaultyChannel>());
    app.add_channel("/ws/cannot-open", std::make_shared<FaultyChannel>(true));
    // The channels are added before start(), so every connection the tests open finds both paths.
    server.start();
  }
  // The single HTTP route lets the test check that plain requests are still served after the
  // socket failures.
  static http::Router routes() {
    http::Router router;
    router.add({.method = "GET", .pattern = "/api/ping", .tag = "test", .requires_key = false,
                .handler = [](const http::Request&) { return http::json_response({{"ok", true}}); }});
    return router;
  }
  uint16_t port() const { return server.port(); }
  http::App app;
  http::Server server;
};

// Builds the exact frame FaultyChannel sends for an echoed text, so the tests compare whole
// strings.
std::string echo_of(const std::string& text) { return Json{{"type", "echo"}, {"text", text}}.dump(); }

TEST(ServerWebSocket, AThrowingChannelCostsOneMessageNotTheConnectionNorTheProcess) {
  FaultyServer faulty;
  WebSocket socket(faulty.port(), "/ws/faulty", "tullyforge://localhost");
  ASSERT_EQ(socket.handshake_status(), 101);
  // Each kind of throw must produce one error frame and leave the connection able to echo the next
  // message.
  for (const char* failing : {"throw", "throw-int", "type-error"}) {
    SCOPED_TRACE(failing);
    socket.send_text(failing);
    // value_or("null") gives Json::parse some text even when the socket has already closed.
    auto error = Json::parse(socket.read_text().value_or("null"));
    EXPECT_EQ(error.value("type", ""), "error");
    EXPECT_EQ(error.value("error", ""), "message_failed");
    socket.send_text("still here");
    EXPECT_EQ(socket.read_text(), echo_of("still here"));
  }

  // A connection whose messages keep failing is closed as a policy violation; the server serves on.
  for (int i = 3; i < http::ChannelGuard::kFailuresBeforeClose; ++i) socket.send_text("throw");
  // The loop above starts at 3 because the three failing messages already counted, so these sends
  // reach kFailuresBeforeClose. Reading until read_text yields nothing drains the error frames and
  // reaches the close.
  while (socket.read_text()) {
  }
  // 1008 is the WebSocket close code for a policy violation.
  EXPECT_EQ(socket.close_code(), 1008);
  EXPECT_FALSE(socket.close_reason().empty());

  // The handshake still answers 101 because on_open fails only after the upgrade. The socket then
  // closes with 1011 (internal error) before any frame arrives.
  WebSocket cannot_open(faulty.port(), "/ws/cannot-open", "tullyforge://localhost");
  ASSERT_EQ(cannot_open.handshake_status(), 101);
  EXPECT_EQ(cannot_open.read_text(), std::nullopt);
  EXPECT_EQ(cannot_open.close_code(), 1011);

  // A new connection to the same channel and a plain HTTP request both succeed, so the failures
  // above left the server working.
  WebSocket fresh(faulty.port(), "/ws/faulty", "tullyforge://localhost");
  ASSERT_EQ(fresh.handshake_status(), 101);
  fresh.send_text("hello");
  EXPECT_EQ(fresh.read_text(), echo_of("hello"));
  EXPECT_EQ(Client(faulty.port()).get("/api/ping").status, 200);
}

// keep_running calls the function again after each throw, whether or not it is a std::exception,
// and returns once it finishes normally. Calls 1 and 2 throw and call 3 returns, so there are
// exactly three calls.
TEST(ServerWebSocket, ThreadsRunAgainAfterAHandlerThrowsPastEveryGuard) {
  int calls = 0;
  http::keep_running(
      [&] {
        ++calls;
        if (calls == 1) throw std::runtime_error("a handler failed");
        if (calls == 2) throw 42;
      },
      "test thread");
  EXPECT_EQ(calls, 3);
}

TEST(ServerWebSocket, AReaderThatFallsBehindIsClosedWhileAFastOneReceivesEverything) {
  // ws_queue_limit is set to 1 << 20, small next to the 25 MiB the test publishes, so the reader
  // that never reads must overrun it.
  KeyedStack stack("tully-ws-slow", [](Config& config) { config.ws_queue_limit = 1 << 20; });
  auto& topics = stack.running.stack->services().topics;
  const std::string run = "busy-run-0001";
  const std::string topic = api::run_topic(run);
  store_test_run(stack.running.stack->services().db, run);  // only a stored run has a topic

  // Both sockets use the same channel and subscribe to the same run, so they differ only in how
  // fast they read.
  WebSocket slow(stack.running.port(), "/api/ws/automation", "tullyforge://localhost");
  WebSocket fast(stack.running.port(), "/api/ws/automation", "tullyforge://localhost");
  ASSERT_EQ(slow.handshake_status(), 101);
  ASSERT_EQ(fast.handshake_status(), 101);
  for (auto* socket : {&slow, &fast}) socket->send_text(Json{{"type", "subscribe"}, {"runId", run}}.dump());
  // Subscriptions are handled by the server, not by send_text, so the test polls subscriber_count
  // for up to 30 seconds instead of assuming both are registered.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (topics.subscriber_count(topic) < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(topics.subscriber_count(topic), 2u);

  // 25 MiB in 64 KiB events, published as fast as the fast reader takes them; the slow one never reads.
  constexpr int kEvents = 400;
  // 64 << 10 is 65536 bytes, and 400 such events make 25 MiB.
  const std::string pad(64 << 10, 'x');
  std::atomic<int> received{0};
  std::atomic<bool> in_order{true};
  // The reader checks that each frame's sequence equals its index and records progress in
  // received. A missing frame or a wrong sequence clears in_order and stops the thread.
  std::thread reader([&] {
    for (int i = 0; i < kEvents; ++i) {
      auto frame = fast.read_text();
      if (!frame || Json::parse(*frame, nullptr, false).value("sequence", -1) != i) {
        in_order = false;
        return;
      }
      received = i + 1;
    }
  });
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // Before publishing event i, the loop waits until the fast reader has taken at least i - 8, so
  // at most nine events are ahead of it and only the slow reader builds a backlog. give_up bounds
  // all waiting at 120 seconds.
  for (int i = 0; i < kEvents && in_order; ++i) {
    while (received < i - 8 && in_order && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    topics.publish(topic, Json{{"sequence", i}, {"pad", pad}}.dump());
  }
  reader.join();
  EXPECT_TRUE(in_order);
  EXPECT_EQ(received, kEvents) << "the fast reader missed events";
  // Only the fast subscription may remain, so closing the slow reader also removed it from the
  // topic.
  EXPECT_EQ(topics.subscriber_count(topic), 1u) << "the slow reader is still subscribed";

  // The slow reader finds what was on its way, then the close with its reason.
  int stale = 0;
  while (slow.read_text()) ++stale;
  // stale counts the frames delivered before the close. Reaching kEvents would mean the slow
  // reader was never cut off.
  EXPECT_LT(stale, kEvents);
  EXPECT_EQ(slow.close_code(), 1008);
  // The close reason must say the reader fell behind, not just give the code.
  EXPECT_NE(slow.close_reason().find("behind"), std::string::npos) << slow.close_reason();

  // The fast reader is still served live.
  topics.publish(topic, R"({"sequence":"after"})");
  // A publication after the cut-off reaches the fast reader byte for byte.
  EXPECT_EQ(fast.read_text(), R"({"sequence":"after"})");
}

}  // namespace
}  // namespace tully::testing
