/*
 * Tests TopicHub and ChannelGuard directly through RecordingConnection, which keeps frames and
 * closes in memory. It then tests the automation, chat and interview channels over real sockets to
 * a running stack. The hub tests trace replay from a per-prefix loader followed by live
 * publications, repeated subscribes, leaving and dropping, numbered frames, and when a topic is
 * forgotten. The guard tests show failed messages becoming error frames, repeated failures closing
 * the connection as a policy violation, and a failed open closing it as an internal error.
 */
#include "http/ws_hub.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "api/realtime.hpp"
#include "support/test_runs.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

// Keeps every frame and close in memory. close_after ignores its delay and closes at once, so a
// test sees the effect synchronously.
class RecordingConnection : public http::WsConnection {
 public:
  // Copies the shared text, so later changes by the hub cannot alter what was recorded.
  void send(std::shared_ptr<const std::string> text) override { frames.push_back(*text); }
  void close(http::WsCloseCode code, std::string reason) override {
    closed = true;
    close_code = code;
    close_reason = std::move(reason);
  }
  void close_after(std::chrono::milliseconds, http::WsCloseCode code, std::string reason) override {
    close(code, std::move(reason));
  }
  std::vector<std::string> frames;
  bool closed = false;
  http::WsCloseCode close_code = http::WsCloseCode::normal;
  std::string close_reason;
};

TEST(TopicHub, ReplaysStoredEventsThenDeliversLiveOnesInOrder) {
  http::TopicHub hub;
  // The loader applies to topics starting with "run:" and returns two stored events named after
  // the topic, so "run:r1" replays "run:r1 stored 0" and "run:r1 stored 1".
  hub.set_replay_loader("run:", [](const std::string& topic) {
    return http::TopicHub::Stored{{topic + " stored 0", topic + " stored 1"}};
  });
  // This is published before anyone subscribes, yet both readers receive it after the stored pair,
  // so the hub keeps a published event for later subscribers.
  hub.publish("run:r1", "live 2");
  auto early = std::make_shared<RecordingConnection>();
  hub.subscribe("run:r1", early);
  hub.subscribe("run:r1", early);  // a repeated subscribe is not a second subscription
  hub.publish("run:r1", "live 3");
  auto late = std::make_shared<RecordingConnection>();
  // late subscribes after "live 3" but gets the same four frames: the replay covers stored events
  // plus everything published so far.
  hub.subscribe("run:r1", late);
  // A publication to another topic must not reach either reader.
  hub.publish("other", "elsewhere");

  std::vector<std::string> expected = {"run:r1 stored 0", "run:r1 stored 1", "live 2", "live 3"};
  EXPECT_EQ(early->frames, expected);
  EXPECT_EQ(late->frames, expected);

  // After leaving, early's frame count stays at 4 while late receives "live 4".
  hub.unsubscribe("run:r1", *early);
  hub.publish("run:r1", "live 4");
  EXPECT_EQ(early->frames.size(), 4u);
  EXPECT_EQ(late->frames.back(), "live 4");

  // After reset nothing owns the connection. The next publish finds it gone and removes it, so the
  // count falls to 0 with nothing sent.
  late.reset();  // a dropped connection is forgotten, not written to
  hub.publish("run:r1", "live 5");
  EXPECT_EQ(hub.subscriber_count("run:r1"), 0u);
}

TEST(TopicHub, ForgetsATopicOnceItHasNeitherSubscribersNorStoredEvents) {
  http::TopicHub hub;
  hub.set_replay_loader("run:", [](const std::string& topic) {
    return http::TopicHub::Stored{topic == "run:stored" ? std::vector<std::string>{"stored 0"}
                                                        : std::vector<std::string>{}};
  });
  auto reader = std::make_shared<RecordingConnection>();
  // There are 1000 topics chosen by a client with no stored events, one topic with a stored event,
  // and "live" created by publishing with no subscriber, making 1002.
  for (int i = 0; i < 1000; ++i) hub.subscribe("run:client-chosen-" + std::to_string(i), reader);
  hub.subscribe("run:stored", reader);
  hub.publish("live", "event 0");
  EXPECT_EQ(hub.topic_count(), 1002u);

  // Leaving a topic that has no stored events and no other subscribers deletes it, so 1002 becomes
  // 1001.
  hub.unsubscribe("run:client-chosen-0", *reader);
  EXPECT_EQ(hub.topic_count(), 1001u);
  // Dropping the reader removes it from every topic. The 999 remaining empty topics go, and
  // "run:stored" and "live" stay because they hold events.
  hub.drop(*reader);  // the connection closed
  // What remains has stored events a later subscriber must still receive.
  EXPECT_EQ(hub.topic_count(), 2u);
  auto late = std::make_shared<RecordingConnection>();
  hub.subscribe("run:stored", late);
  hub.subscribe("live", late);
  // late receives the stored replay, then the event published earlier with no one listening, in
  // subscribe order.
  EXPECT_EQ(late->frames, (std::vector<std::string>{"stored 0", "event 0"}));

  // A subscriber that went away without leaving is swept out when its topic is next left.
  auto vanished = std::make_shared<RecordingConnection>();
  // vanished subscribes and is then destroyed without ever unsubscribing.
  hub.subscribe("run:gone-without-a-word", vanished);
  vanished.reset();
  hub.drop(*late);
  hub.release("run:stored");
  hub.release("live");
  // Only after both releases does the count reach 0, so release gives up a topic even though it
  // holds events.
  EXPECT_EQ(hub.topic_count(), 0u);
}

TEST(TopicHub, ANumberedFrameTheReplayAlreadyHeldIsNotSentTwiceAndAFinishedTopicGoesWithItsLastReader) {
  http::TopicHub hub;
  // The store already holds 0..2 when the topic is first loaded: a late publication of 2 must not repeat it.
  hub.set_replay_loader("run:", [](const std::string& topic) -> std::optional<http::TopicHub::Stored> {
    if (topic != "run:r1") return std::nullopt;  // no such run
    return http::TopicHub::Stored{{"e0", "e1", "e2"}, 2};
  });
  auto reader = std::make_shared<RecordingConnection>();
  hub.subscribe("run:r1", reader);
  // A numbered publication at or below the last sequence seen is dropped. 2 is held by the replay,
  // the second 3 repeats e3, and 1 is older, so only e3 and e4 are added.
  hub.publish("run:r1", 2, "e2 again");
  hub.publish("run:r1", 3, "e3");
  hub.publish("run:r1", 3, "e3 again");
  hub.publish("run:r1", 1, "e1 again");
  hub.publish("run:r1", 4, "e4");
  EXPECT_EQ(reader->frames, (std::vector<std::string>{"e0", "e1", "e2", "e3", "e4"}));

  // Subscribing to a run the loader rejects creates no topic, and publishing to it afterwards does
  // not create one, so only r1 is counted.
  hub.subscribe("run:unknown", reader);
  hub.publish("run:unknown", 0, "nobody");
  EXPECT_EQ(hub.topic_count(), 1u) << "an unknown run gets no topic";

  // finish keeps the topic while reader is subscribed. The last unsubscribe then removes it,
  // although its replay held events.
  hub.finish("run:r1");
  EXPECT_EQ(hub.topic_count(), 1u) << "kept while someone reads it";
  hub.unsubscribe("run:r1", *reader);
  EXPECT_EQ(hub.topic_count(), 0u) << "forgotten once finished and left; the store has it";
}

// A channel that fails in every way a bug could make it fail.
class FaultyChannel : public http::WsChannel {
 public:
  void on_open(const std::shared_ptr<http::WsConnection>&) override {
    if (fail_open) throw std::runtime_error("cannot open");
  }
  void on_text(const std::shared_ptr<http::WsConnection>& connection, std::string_view text) override {
    if (text == "throw") throw std::runtime_error("a bug");
    if (text == "throw-int") throw 42;
    if (text == "type-error") (void)http::Json(5).get<std::string>();
    connection->send_text(R"({"type":"echo"})");
  }
  void on_close(http::WsConnection&) override {
    ++closes;
    throw std::runtime_error("cannot close");
  }
  bool fail_open = false;
  int closes = 0;
};

TEST(ChannelGuard, TurnsEachFailedMessageIntoAnErrorFrameAndKeepsTheConnection) {
  FaultyChannel channel;
  http::ChannelGuard guard("/api/ws/test", channel);
  auto connection = std::make_shared<RecordingConnection>();
  guard.open(connection);
  // Three failures and then a normal message give four frames: an error frame for each failure and
  // the echo last.
  for (const char* text : {"throw", "throw-int", "type-error", "fine"}) guard.text(connection, text);
  ASSERT_EQ(connection->frames.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    auto frame = http::Json::parse(connection->frames[i]);
    EXPECT_EQ(frame.at("type"), "error");
    EXPECT_EQ(frame.at("error"), "message_failed");
    // Every kind of throw, including the non-standard int, yields an error frame with a non-empty
    // message.
    EXPECT_FALSE(frame.at("message").get<std::string>().empty());
  }
  EXPECT_EQ(connection->frames[3], R"({"type":"echo"})");
  EXPECT_FALSE(connection->closed);

  // A connection whose messages keep failing is closed as a policy violation.
  for (int i = 3; i < http::ChannelGuard::kFailuresBeforeClose; ++i) guard.text(connection, "throw");
  // The loop above starts at 3 because the three earlier failures count, so its last throw reaches
  // kFailuresBeforeClose and closes the connection.
  EXPECT_TRUE(connection->closed);
  EXPECT_EQ(connection->close_code, http::WsCloseCode::policy_violation);
  EXPECT_FALSE(connection->close_reason.empty());

  guard.close(*connection);  // the channel's failure to close is swallowed, and it is told only once
  guard.close(*connection);
  // on_close ran once although guard.close was called twice.
  EXPECT_EQ(channel.closes, 1);
}

TEST(ChannelGuard, ClosesAConnectionItsChannelCannotOpenWith1011) {
  FaultyChannel channel;
  channel.fail_open = true;
  http::ChannelGuard guard("/api/ws/test", channel);
  auto connection = std::make_shared<RecordingConnection>();
  // open catches the channel's exception and closes the connection with internal_error, so the
  // throw does not reach the caller.
  guard.open(connection);
  EXPECT_TRUE(connection->closed);
  EXPECT_EQ(connection->close_code, http::WsCloseCode::internal_error);
}

TEST(AutomationChannel, SubscriberGetsReplayThenLiveEventsOverARealSocket) {
  KeyedStack stack("tully-ws");
  auto& topics = stack.running.stack->services().topics;
  store_test_run(stack.running.stack->services().db, "test-run-0001");  // only a stored run has a topic
  std::string topic = api::run_topic("test-run-0001");
  // These are published before any socket connects and become the replay the subscriber receives
  // first.
  topics.publish(topic, R"({"sequence":0})");
  topics.publish(topic, R"({"sequence":1})");

  WebSocket socket(stack.running.port(), "/api/ws/automation", "tullyforge://localhost");
  ASSERT_EQ(socket.handshake_status(), 101);
  socket.send_text("not json");                                  // ignored
  socket.send_text(R"({"type":"subscribe","runId":"short"})");  // too short an id: ignored
  socket.send_text(R"({"type":"subscribe","runId":"test-run-0001"})");
  // The first frames after subscribing are the two earlier publications, in order.
  EXPECT_EQ(socket.read_text(), R"({"sequence":0})");
  EXPECT_EQ(socket.read_text(), R"({"sequence":1})");

  // Wait until the subscription is registered, then publish live.
  while (topics.subscriber_count(topic) == 0) std::this_thread::yield();
  // Publishing only once subscriber_count is non-zero keeps sequence 2 from racing the
  // registration and being missed.
  topics.publish(topic, R"({"sequence":2})");
  EXPECT_EQ(socket.read_text(), R"({"sequence":2})");

  // The unsubscribe is handled by the server, so the test waits until the subscriber count returns
  // to zero.
  socket.send_text(R"({"type":"unsubscribe","runId":"test-run-0001"})");
  while (topics.subscriber_count(topic) != 0) std::this_thread::yield();
}

TEST(Channels, ChatAndInterviewAnswerRequestsWithAnErrorUntilTheirFeaturesArrive) {
  KeyedStack stack("tully-ws-pending");
  WebSocket chat(stack.running.port(), "/api/ws/chat", "tullyforge://localhost");
  ASSERT_EQ(chat.handshake_status(), 101);
  chat.send_text(R"({"type":"ping"})");  // not a chat request: answered with an error, then the socket closes
  chat.send_text(R"({"content":"hello","sessionId":""})");
  // Only the first reply is read, and it must be an error with a message.
  auto reply = http::Json::parse(chat.read_text().value_or(""));
  EXPECT_EQ(reply["type"], "error");
  EXPECT_FALSE(reply["message"].get<std::string>().empty());

  // The interview channel is reached with an https origin. Its reply keeps the response_feedback
  // type and the sessionId and carries the error as a string.
  WebSocket interview(stack.running.port(), "/api/ws/interview", "https://tullyforge.localhost");
  ASSERT_EQ(interview.handshake_status(), 101);
  interview.send_text(R"({"type":"submit_response","sessionId":"s-1","content":"my answer"})");
  auto feedback = http::Json::parse(interview.read_text().value_or(""));
  EXPECT_EQ(feedback["type"], "response_feedback");
  EXPECT_EQ(feedback["sessionId"], "s-1");
  EXPECT_TRUE(feedback["error"].is_string());
}

// Each channel refuses a foreign origin, the literal origin "null" and an empty origin with 403.
// An unknown path under /api/ws answers 404.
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
