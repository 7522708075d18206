// WebSocket plumbing without the server library: connections, channels, the boundary every channel runs in and
// the topic hub.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tully::http {

// Close codes a server sends (RFC 6455, 7.4.1).
enum class WsCloseCode : uint16_t {
  normal = 1000,
  unsupported_data = 1003,   // e.g. a binary frame on a text channel
  policy_violation = 1008,   // e.g. a reader that fell too far behind, or messages that keep failing
  internal_error = 1011,     // the channel could not serve the connection at all
};

// One open socket. send() queues a text frame and never blocks; frames go out in the order they were queued. A
// connection whose queue outgrows its limit (a reader that stopped reading) is closed with 1008 and drops its
// frames; sending to a closed connection does nothing. close() sends what is queued, then the close frame.
class WsConnection {
 public:
  virtual ~WsConnection() = default;
  virtual void send(std::shared_ptr<const std::string> text) = 0;
  void send_text(std::string text) { send(std::make_shared<const std::string>(std::move(text))); }
  virtual void close(WsCloseCode code = WsCloseCode::normal, std::string reason = {}) = 0;
  // close() once `delay` has passed, unless the connection has ended by then (a socket a client left open).
  virtual void close_after(std::chrono::milliseconds delay, WsCloseCode code, std::string reason) = 0;
};

// The behaviour behind one path such as /api/ws/automation. Calls for one connection never overlap. Frames come
// from any local program, so a channel reads every member with its type checked; the guard below is the safety net,
// not the way to refuse a frame.
class WsChannel {
 public:
  virtual ~WsChannel() = default;
  virtual void on_open(const std::shared_ptr<WsConnection>&) {}
  virtual void on_text(const std::shared_ptr<WsConnection>&, std::string_view) {}
  virtual void on_close(WsConnection&) {}
};

// The boundary every channel callback runs in, one per connection, so a fault in a channel costs one message and
// never reaches the network thread: an exception becomes a log line and an error frame
// {"type":"error","error":"message_failed","message":…}; a connection whose messages keep failing is closed with
// 1008, one whose channel cannot open with 1011.
class ChannelGuard {
 public:
  static constexpr int kFailuresBeforeClose = 8;

  ChannelGuard(std::string path, WsChannel& channel) : path_(std::move(path)), channel_(channel) {}
  void open(const std::shared_ptr<WsConnection>& connection) noexcept;
  void text(const std::shared_ptr<WsConnection>& connection, std::string_view text) noexcept;
  void close(WsConnection& connection) noexcept;  // at most once; later calls do nothing

  const std::string& path() const { return path_; }

 private:
  void report(std::string_view event, std::string_view what) const noexcept;

  std::string path_;
  WsChannel& channel_;
  int failures_ = 0;
  bool closed_ = false;
};

// Topics fan immutable frames out to subscribers. A subscriber first receives the topic's stored events, then the
// live ones, with nothing lost or repeated in between: replay and registration happen under the same lock as
// publishing, and a numbered frame whose sequence is not above the topic's last is dropped (a replay loaded from the
// store already held it). A topic that has neither subscribers nor stored events is forgotten, and so is a finished
// one once its subscribers leave, so names chosen by clients (any run id) cost nothing once their subscribers leave.
class TopicHub {
 public:
  struct Stored {
    std::vector<std::string> frames;
    std::int64_t last_sequence = -1;  // of the last frame; -1 when the frames are not numbered
    bool finished = false;            // nothing more will come (see finish())
  };
  // Loads the stored frames of a topic that has no in-memory log (e.g. a run from before a restart); nothing when
  // the topic does not exist, so a subscribe to it sends nothing and keeps no topic.
  using ReplayLoader = std::function<std::optional<Stored>(const std::string& topic)>;

  // Topics starting with prefix take their stored frames from loader when first touched.
  void set_replay_loader(std::string prefix, ReplayLoader loader);

  void publish(const std::string& topic, std::string frame);
  // A numbered frame: dropped unless its sequence is above the topic's last.
  void publish(const std::string& topic, std::int64_t sequence, std::string frame);
  void subscribe(const std::string& topic, const std::shared_ptr<WsConnection>& connection);
  void unsubscribe(const std::string& topic, WsConnection& connection);
  void drop(WsConnection& connection);  // on close: leave every topic
  // Forgets a finished topic's in-memory log; later subscribers get it from the loader again.
  void release(const std::string& topic);
  // The topic will get no more frames: forgotten now when nobody listens, else when its last subscriber leaves.
  void finish(const std::string& topic);

  std::size_t subscriber_count(const std::string& topic) const;
  std::size_t topic_count() const;  // topics held in memory

 private:
  struct Topic {
    std::vector<std::shared_ptr<const std::string>> log;
    std::vector<std::weak_ptr<WsConnection>> subscribers;
    std::int64_t last_sequence = -1;
    bool finished = false;
  };
  // The topic, loaded when first touched; nullptr when its loader says it does not exist.
  Topic* topic_locked(const std::string& name);
  // Removes a connection (and subscribers already gone) from one topic; forgets the topic when nothing is left.
  void leave_locked(std::map<std::string, Topic>::iterator it, const WsConnection* connection);
  void deliver_locked(Topic& topic, std::string frame);

  mutable std::mutex mutex_;
  std::map<std::string, Topic> topics_;
  std::vector<std::pair<std::string, ReplayLoader>> loaders_;
};

}  // namespace tully::http
