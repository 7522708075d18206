/*
 * Keeps exceptions from channel callbacks off the network thread and fans published frames out to
 * subscribed connections. ChannelGuard wraps open, text and close for one connection, logs any
 * failure, and answers with an error frame or a close. TopicHub keeps a frame log and a subscriber
 * list per topic behind one mutex: every public method takes it, and the *_locked helpers assume
 * it is held. A topic is created when first touched, optionally seeded by a replay loader, and
 * erased by leave_locked, release or finish once nothing keeps it.
 */
#include "http/ws_hub.hpp"

#include <algorithm>
#include <exception>

#include <nlohmann/json.hpp>

#include "util/log.hpp"

namespace tully::http {

void ChannelGuard::report(std::string_view event, std::string_view what) const noexcept {
  try {
    // Building the string can throw bad_alloc; the catch below keeps report noexcept.
    log_error("websocket " + path_ + ": " + std::string(event) + " failed: " + std::string(what));
  } catch (...) {
    // Out of memory while logging: the connection is handled below all the same.
  }
}

void ChannelGuard::open(const std::shared_ptr<WsConnection>& connection) noexcept {
  try {
    try {
      channel_.on_open(connection);
      return;
    } catch (const std::exception& error) {
      report("opening a connection", error.what());
    } catch (...) {
      report("opening a connection", "an unknown exception");
    }
    // Reached only after on_open threw: the connection is closed with 1011 instead of staying open
    // without a working channel.
    connection->close(WsCloseCode::internal_error, "The channel could not be opened.");
  } catch (...) {
    // Not even the close could be queued; the session ends when its socket does.
  }
}

void ChannelGuard::text(const std::shared_ptr<WsConnection>& connection, std::string_view text) noexcept {
  try {
    try {
      channel_.on_text(connection, text);
      return;
    } catch (const std::exception& error) {
      report("handling a message", error.what());
    } catch (...) {
      report("handling a message", "an unknown exception");
    }
    // failures_ is never reset by a message that succeeds, so the eighth failure over the
    // connection's life closes it with 1008 instead of sending another error frame.
    if (++failures_ >= kFailuresBeforeClose) {
      connection->close(WsCloseCode::policy_violation, "Too many messages could not be handled.");
      return;
    }
    connection->send_text(nlohmann::json{{"type", "error"},
                                         {"error", "message_failed"},
                                         {"message", "The message could not be handled."}}
                              .dump());
  } catch (...) {
    // Not even the answer could be queued; the connection stays as it is.
  }
}

void ChannelGuard::close(WsConnection& connection) noexcept {
  // A second call returns at once, so on_close runs at most once however many paths end the
  // connection.
  if (closed_) return;
  closed_ = true;
  try {
    channel_.on_close(connection);
  } catch (const std::exception& error) {
    report("closing a connection", error.what());
  } catch (...) {
    report("closing a connection", "an unknown exception");
  }
}

void TopicHub::set_replay_loader(std::string prefix, ReplayLoader loader) {
  std::lock_guard lock(mutex_);
  loaders_.emplace_back(std::move(prefix), std::move(loader));
}

TopicHub::Topic* TopicHub::topic_locked(const std::string& name) {
  auto it = topics_.find(name);
  if (it != topics_.end()) return &it->second;
  Topic topic;
  for (const auto& [prefix, loader] : loaders_) {
    // rfind at position 0 is a starts-with test. The first loader whose prefix matches is used,
    // and a name that no prefix matches gets an empty topic.
    if (name.rfind(prefix, 0) != 0) continue;
    // The loader runs while mutex_ is held, so it must not call back into this hub.
    auto stored = loader(name);
    // The loader reports that the topic does not exist: no entry is made, and callers get nullptr
    // and do nothing.
    if (!stored) return nullptr;
    for (auto& frame : stored->frames) topic.log.push_back(std::make_shared<const std::string>(std::move(frame)));
    topic.last_sequence = stored->last_sequence;
    topic.finished = stored->finished;
    break;
  }
  return &topics_.emplace(name, std::move(topic)).first->second;
}

void TopicHub::leave_locked(std::map<std::string, Topic>::iterator it, const WsConnection* connection) {
  Topic& topic = it->second;
  std::erase_if(topic.subscribers, [&](const std::weak_ptr<WsConnection>& weak) {
    auto other = weak.lock();
    // With connection == nullptr, as finish passes it, only entries whose connection has expired
    // are removed.
    return !other || other.get() == connection;
  });
  // A topic that still has a log stays for later subscribers' replay, unless it is finished.
  if (topic.subscribers.empty() && (topic.log.empty() || topic.finished)) topics_.erase(it);
}

void TopicHub::deliver_locked(Topic& topic, std::string frame) {
  auto shared = std::make_shared<const std::string>(std::move(frame));
  // The frame enters the log before fan-out, so a later subscriber replays it; every subscriber
  // shares this one string.
  topic.log.push_back(shared);
  std::erase_if(topic.subscribers, [&](const std::weak_ptr<WsConnection>& weak) {
    auto connection = weak.lock();
    if (!connection) return true;
    connection->send(shared);
    return false;
  });
}

void TopicHub::publish(const std::string& name, std::string frame) {
  std::lock_guard lock(mutex_);
  if (Topic* topic = topic_locked(name)) deliver_locked(*topic, std::move(frame));
}

void TopicHub::publish(const std::string& name, std::int64_t sequence, std::string frame) {
  std::lock_guard lock(mutex_);
  Topic* topic = topic_locked(name);
  // A loaded topic with last_sequence 5 drops a publish numbered 5 and delivers 6. Unnumbered
  // publishes leave last_sequence unchanged.
  if (!topic || sequence <= topic->last_sequence) return;
  topic->last_sequence = sequence;
  deliver_locked(*topic, std::move(frame));
}

void TopicHub::subscribe(const std::string& name, const std::shared_ptr<WsConnection>& connection) {
  std::lock_guard lock(mutex_);
  Topic* topic = topic_locked(name);
  if (!topic) return;
  // A repeated subscribe does nothing, so the log is not replayed twice to the same connection.
  for (const auto& weak : topic->subscribers)
    if (weak.lock() == connection) return;
  // Replay and registration both happen under the lock, so no publish can land between them.
  for (const auto& frame : topic->log) connection->send(frame);
  topic->subscribers.push_back(connection);
}

void TopicHub::unsubscribe(const std::string& name, WsConnection& connection) {
  std::lock_guard lock(mutex_);
  auto it = topics_.find(name);
  if (it != topics_.end()) leave_locked(it, &connection);
}

void TopicHub::drop(WsConnection& connection) {
  std::lock_guard lock(mutex_);
  // The iterator is advanced before leave_locked can erase the element it pointed to.
  for (auto it = topics_.begin(); it != topics_.end();) leave_locked(it++, &connection);
}

void TopicHub::release(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto it = topics_.find(name);
  // An expired entry not yet pruned still counts as a subscriber here, so such a topic is kept.
  if (it != topics_.end() && it->second.subscribers.empty()) topics_.erase(it);
}

void TopicHub::finish(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto it = topics_.find(name);
  if (it == topics_.end()) return;
  it->second.finished = true;
  // Prunes expired entries; if none are left, the topic is erased at once.
  leave_locked(it, nullptr);
}

std::size_t TopicHub::subscriber_count(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = topics_.find(name);
  if (it == topics_.end()) return 0;
  // Entries whose connection has gone are not counted, even before they are pruned.
  return std::count_if(it->second.subscribers.begin(), it->second.subscribers.end(),
                       [](const auto& weak) { return !weak.expired(); });
}

std::size_t TopicHub::topic_count() const {
  std::lock_guard lock(mutex_);
  return topics_.size();
}

}  // namespace tully::http
