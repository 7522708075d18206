// WebSocket plumbing without the server library: connections, channels and the topic hub.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tully::http {

// One open socket. send() queues a text frame and never blocks; frames go out in the order they were queued.
class WsConnection {
 public:
  virtual ~WsConnection() = default;
  virtual void send(std::shared_ptr<const std::string> text) = 0;
  void send_text(std::string text) { send(std::make_shared<const std::string>(std::move(text))); }
  virtual void close() = 0;
};

// The behaviour behind one path such as /api/ws/automation. Calls for one connection never overlap.
class WsChannel {
 public:
  virtual ~WsChannel() = default;
  virtual void on_open(const std::shared_ptr<WsConnection>&) {}
  virtual void on_text(const std::shared_ptr<WsConnection>&, std::string_view) {}
  virtual void on_close(WsConnection&) {}
};

// Topics fan immutable frames out to subscribers. A subscriber first receives the topic's stored events, then the
// live ones, with nothing lost or repeated in between: replay and registration happen under the same lock as
// publishing.
class TopicHub {
 public:
  // Loads the stored frames of a topic that has no in-memory log (e.g. a run from before a restart).
  using ReplayLoader = std::function<std::vector<std::string>(const std::string& topic)>;

  // Topics starting with prefix take their stored frames from loader when first touched.
  void set_replay_loader(std::string prefix, ReplayLoader loader);

  void publish(const std::string& topic, std::string frame);
  void subscribe(const std::string& topic, const std::shared_ptr<WsConnection>& connection);
  void unsubscribe(const std::string& topic, WsConnection& connection);
  void drop(WsConnection& connection);  // on close: leave every topic
  // Forgets a finished topic's in-memory log; later subscribers get it from the loader again.
  void release(const std::string& topic);

  std::size_t subscriber_count(const std::string& topic) const;

 private:
  struct Topic {
    std::vector<std::shared_ptr<const std::string>> log;
    std::vector<std::weak_ptr<WsConnection>> subscribers;
  };
  Topic& topic_locked(const std::string& name);

  mutable std::mutex mutex_;
  std::map<std::string, Topic> topics_;
  std::vector<std::pair<std::string, ReplayLoader>> loaders_;
};

}  // namespace tully::http
