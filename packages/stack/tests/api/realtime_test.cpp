// The channels read frames from any local program: no frame, however malformed or wrongly typed, may end the stack,
// answer with a handler failure or spoil the connection for the next, well-formed request.
#include "api/realtime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/test_runs.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

using http::Json;

// Values of every JSON type and the edges of the number syntax, to put where a channel expects a string.
std::vector<std::string> wrong_values() {
  return {"1",    "-1",   "0",    "1.5",  "1e300", "-1e-300", "18446744073709551616", "123456789012345678901234567890",
          "true", "false", "null", "[]",   "[\"subscribe\"]", "{}", R"({"a":"subscribe"})"};
}

// Frames that are not requests of any channel.
std::vector<std::string> malformed_frames() {
  std::vector<std::string> frames = {
      "[1,2]", "\"x\"", "null", "1", "true", "{}", "", "   ", "not json", "{\"type\":", "{\"type\":\"subscribe\"",
      "1e400", "-1e400", "123456789012345678901234567890",
      R"({"type":"subscribe","type":"subscribe"})",  // a duplicate key
      std::string(10000, '[') + std::string(10000, ']'), std::string(200000, '['),
      "{\"deep\":" + std::string(62, '[') + std::string(62, ']') + "}",
      "{\"a\":\"" + std::string(900000, 'x') + "\"}",  // just below the message size limit
  };
  std::string deep_object;
  for (int i = 0; i < 65; ++i) deep_object += "{\"type\":";
  frames.push_back(deep_object + "\"subscribe\"" + std::string(65, '}'));
  return frames;
}

struct ChannelCase {
  std::string path;
  std::vector<std::string> frames;       // each must be ignored
  std::function<void(WebSocket&)> probe;  // a well-formed request and its answer
};

TEST(Channels, NoMalformedOrWronglyTypedFrameEndsTheStackOrSpoilsTheConnection) {
  KeyedStack stack("tully-ws-frames");
  auto& topics = stack.running.stack->services().topics;
  const std::string run = "probe-run-0001";
  store_test_run(stack.running.stack->services().db, run);  // only a stored run has a topic
  topics.publish(api::run_topic(run), R"({"sequence":0})");

  std::vector<ChannelCase> cases;
  {
    ChannelCase automation{"/api/ws/automation", malformed_frames(), [&](WebSocket& socket) {
      ASSERT_TRUE(socket.send_text(Json{{"type", "subscribe"}, {"runId", run}}.dump()));
      EXPECT_EQ(socket.read_text(), R"({"sequence":0})");
      // Leave again, so the next probe's subscription replays once more.
      ASSERT_TRUE(socket.send_text(Json{{"type", "unsubscribe"}, {"runId", run}}.dump()));
    }};
    for (const auto& value : wrong_values()) {
      automation.frames.push_back(R"({"type":)" + value + R"(,"runId":")" + run + "\"}");
      automation.frames.push_back(R"({"type":"subscribe","runId":)" + value + "}");
    }
    automation.frames.push_back(R"({"type":"subscribe","runId":"short"})");
    automation.frames.push_back(R"({"type":"subscribe","runId":")" + std::string(129, 'r') + "\"}");
    automation.frames.push_back(R"({"type":"subscribe"})");
    cases.push_back(std::move(automation));
  }
  {
    int probes = 0;
    ChannelCase interview{"/api/ws/interview", malformed_frames(), [probes](WebSocket& socket) mutable {
      std::string session = "probe-" + std::to_string(probes++);
      ASSERT_TRUE(socket.send_text(Json{{"type", "submit_response"}, {"sessionId", session}, {"content", "a"}}.dump()));
      auto reply = Json::parse(socket.read_text().value_or("null"));
      EXPECT_EQ(reply.value("type", ""), "response_feedback");
      EXPECT_EQ(reply.value("sessionId", ""), session);
    }};
    for (const auto& value : wrong_values()) {
      interview.frames.push_back(R"({"type":)" + value + R"(,"sessionId":"s-1","content":"a"})");
      interview.frames.push_back(R"({"type":"submit_response","sessionId":)" + value + R"(,"content":"a"})");
    }
    interview.frames.push_back(R"({"type":"submit_response","sessionId":"   ","content":"a"})");
    cases.push_back(std::move(interview));
  }

  for (auto& channel : cases) {
    WebSocket socket(stack.running.port(), channel.path, "tullyforge://localhost");
    ASSERT_EQ(socket.handshake_status(), 101) << channel.path;
    for (const auto& frame : channel.frames) {
      SCOPED_TRACE(channel.path + " after " + frame.substr(0, 80));
      ASSERT_TRUE(socket.send_text(frame));
      // Nothing answers the bad frame: the next frame to arrive is the probe's answer.
      channel.probe(socket);
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_EQ(stack.client.get("/api/health").status, 200);
}

// The chat takes one request per socket: a first frame that is not one is answered with one error naming `content`
// and a close, and a socket opened afterwards is served as usual (here: no provider is set up).
TEST(Channels, ChatAnswersAMalformedFirstFrameWithOneErrorAndACloseThenServesTheNextSocket) {
  KeyedStack stack("tully-ws-chat-frames");
  std::vector<std::string> frames = malformed_frames();
  for (const auto& value : wrong_values()) frames.push_back(R"({"content":)" + value + "}");
  for (const auto& value : wrong_values()) frames.push_back(R"({"content":"hi","sessionId":)" + value + "}");
  for (const auto& frame : frames) {
    SCOPED_TRACE(frame.substr(0, 80));
    const bool valid = frame.starts_with(R"({"content":"hi")");  // any sessionId: the request is still valid
    WebSocket socket(stack.running.port(), "/api/ws/chat", "tullyforge://localhost");
    ASSERT_EQ(socket.handshake_status(), 101);
    ASSERT_TRUE(socket.send_text(frame));
    auto reply = Json::parse(socket.read_text().value_or("null"));
    EXPECT_EQ(reply.value("type", ""), "error");
    EXPECT_EQ(reply.value("code", ""), valid ? "not_configured" : "invalid_request");
    EXPECT_TRUE(reply["sessionId"].is_string());
    EXPECT_EQ(socket.read_text(), std::nullopt) << "the stack closes after the error";
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_EQ(stack.client.get("/api/health").status, 200);
}

TEST(Channels, FramesBrokenBelowJsonCloseTheConnectionAndANewOneWorks) {
  KeyedStack stack("tully-ws-broken");
  struct Case {
    std::string name;
    std::function<void(WebSocket&)> send;
    int close_code;
  };
  const Case cases[] = {
      {"binary frame", [](WebSocket& socket) { socket.send_binary(R"({"type":"subscribe"})"); }, 1003},
      {"message above 1 MiB", [](WebSocket& socket) { socket.send_text(std::string((1 << 20) + 1, 'x')); }, 1009},
      {"reserved opcode", [](WebSocket& socket) { socket.send_frame(0x3, "x"); }, 1002},
      {"invalid UTF-8 text", [](WebSocket& socket) { socket.send_text("\xff\xfe"); }, 1007},
  };
  for (const auto& path : {"/api/ws/chat", "/api/ws/automation", "/api/ws/interview"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(path) + ": " + c.name);
      WebSocket socket(stack.running.port(), path, "tullyforge://localhost");
      ASSERT_EQ(socket.handshake_status(), 101);
      c.send(socket);
      EXPECT_EQ(socket.read_text(), std::nullopt);
      EXPECT_EQ(socket.close_code(), c.close_code);
    }
    WebSocket fresh(stack.running.port(), "/api/ws/chat", "tullyforge://localhost");
    ASSERT_EQ(fresh.handshake_status(), 101);
    fresh.send_text(R"({"content":"still there?"})");
    EXPECT_EQ(Json::parse(fresh.read_text().value_or("null")).value("type", ""), "error");
  }
}

TEST(Channels, SubscriptionsToAnyNumberOfUnknownRunIdsCostNothing) {
  KeyedStack stack("tully-ws-topics");
  auto& topics = stack.running.stack->services().topics;
  {
    WebSocket socket(stack.running.port(), "/api/ws/automation", "tullyforge://localhost");
    ASSERT_EQ(socket.handshake_status(), 101);
    for (int i = 0; i < 500; ++i)
      socket.send_text(Json{{"type", "subscribe"}, {"runId", "made-up-run-" + std::to_string(i)}}.dump());
    for (int i = 0; i < 100; ++i)
      socket.send_text(Json{{"type", "unsubscribe"}, {"runId", "made-up-run-" + std::to_string(i)}}.dump());
    // A run that exists, subscribed after the made-up ones: once it is in, every earlier frame was handled.
    store_test_run(stack.running.stack->services().db, "real-run-0001");
    socket.send_text(Json{{"type", "subscribe"}, {"runId", "real-run-0001"}}.dump());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (topics.subscriber_count(api::run_topic("real-run-0001")) != 1u && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(topics.topic_count(), 1u) << "no topic for a run that does not exist";
    EXPECT_EQ(topics.subscriber_count(api::run_topic("made-up-run-499")), 0u);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (topics.topic_count() != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(topics.topic_count(), 0u);
}

}  // namespace
}  // namespace tully::testing
