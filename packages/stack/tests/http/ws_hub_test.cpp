#include "http/ws_hub.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "api/realtime.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

class RecordingConnection : public http::WsConnection {
 public:
  void send(std::shared_ptr<const std::string> text) override { frames.push_back(*text); }
  void close() override { closed = true; }
  std::vector<std::string> frames;
  bool closed = false;
};

TEST(TopicHub, ReplaysStoredEventsThenDeliversLiveOnesInOrder) {
  http::TopicHub hub;
  hub.set_replay_loader("run:", [](const std::string& topic) {
    return std::vector<std::string>{topic + " stored 0", topic + " stored 1"};
  });
  hub.publish("run:r1", "live 2");
  auto early = std::make_shared<RecordingConnection>();
  hub.subscribe("run:r1", early);
  hub.subscribe("run:r1", early);  // a repeated subscribe is not a second subscription
  hub.publish("run:r1", "live 3");
  auto late = std::make_shared<RecordingConnection>();
  hub.subscribe("run:r1", late);
  hub.publish("other", "elsewhere");

  std::vector<std::string> expected = {"run:r1 stored 0", "run:r1 stored 1", "live 2", "live 3"};
  EXPECT_EQ(early->frames, expected);
  EXPECT_EQ(late->frames, expected);

  hub.unsubscribe("run:r1", *early);
  hub.publish("run:r1", "live 4");
  EXPECT_EQ(early->frames.size(), 4u);
  EXPECT_EQ(late->frames.back(), "live 4");

  late.reset();  // a dropped connection is forgotten, not written to
  hub.publish("run:r1", "live 5");
  EXPECT_EQ(hub.subscriber_count("run:r1"), 0u);
}

TEST(AutomationChannel, SubscriberGetsReplayThenLiveEventsOverARealSocket) {
  KeyedStack stack("tully-ws");
  auto& topics = stack.running.stack->services().topics;
  std::string topic = api::run_topic("test-run-0001");
  topics.publish(topic, R"({"sequence":0})");
  topics.publish(topic, R"({"sequence":1})");

  WebSocket socket(stack.running.port(), "/api/ws/automation", "tullyforge://localhost");
  ASSERT_EQ(socket.handshake_status(), 101);
  socket.send_text("not json");                                  // ignored
  socket.send_text(R"({"type":"subscribe","runId":"short"})");  // too short an id: ignored
  socket.send_text(R"({"type":"subscribe","runId":"test-run-0001"})");
  EXPECT_EQ(socket.read_text(), R"({"sequence":0})");
  EXPECT_EQ(socket.read_text(), R"({"sequence":1})");

  // Wait until the subscription is registered, then publish live.
  while (topics.subscriber_count(topic) == 0) std::this_thread::yield();
  topics.publish(topic, R"({"sequence":2})");
  EXPECT_EQ(socket.read_text(), R"({"sequence":2})");

  socket.send_text(R"({"type":"unsubscribe","runId":"test-run-0001"})");
  while (topics.subscriber_count(topic) != 0) std::this_thread::yield();
}

TEST(Channels, ChatAndInterviewAnswerRequestsWithAnErrorUntilTheirFeaturesArrive) {
  KeyedStack stack("tully-ws-pending");
  WebSocket chat(stack.running.port(), "/api/ws/chat", "tullyforge://localhost");
  ASSERT_EQ(chat.handshake_status(), 101);
  chat.send_text(R"({"type":"ping"})");  // not a message: ignored
  chat.send_text(R"({"content":"hello","sessionId":""})");
  auto reply = http::Json::parse(chat.read_text().value_or(""));
  EXPECT_EQ(reply["type"], "error");
  EXPECT_FALSE(reply["message"].get<std::string>().empty());

  WebSocket interview(stack.running.port(), "/api/ws/interview", "https://tullyforge.localhost");
  ASSERT_EQ(interview.handshake_status(), 101);
  interview.send_text(R"({"type":"submit_response","sessionId":"s-1","content":"my answer"})");
  auto feedback = http::Json::parse(interview.read_text().value_or(""));
  EXPECT_EQ(feedback["type"], "response_feedback");
  EXPECT_EQ(feedback["sessionId"], "s-1");
  EXPECT_TRUE(feedback["error"].is_string());
}

TEST(Channels, RefuseUpgradesFromForeignOrigins) {
  KeyedStack stack("tully-ws-origin");
  for (std::string path : {"/api/ws/chat", "/api/ws/automation", "/api/ws/interview"}) {
    for (std::string origin : {"https://evil.example", "null", ""}) {
      WebSocket socket(stack.running.port(), path, origin);
      EXPECT_EQ(socket.handshake_status(), 403) << path << " " << origin;
    }
  }
  WebSocket unknown(stack.running.port(), "/api/ws/nothing", "tullyforge://localhost");
  EXPECT_EQ(unknown.handshake_status(), 404);
}

}  // namespace
}  // namespace tully::testing
