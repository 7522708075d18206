#include "http/ws_hub.hpp"

#include <algorithm>

namespace tully::http {

void TopicHub::set_replay_loader(std::string prefix, ReplayLoader loader) {
  std::lock_guard lock(mutex_);
  loaders_.emplace_back(std::move(prefix), std::move(loader));
}

TopicHub::Topic& TopicHub::topic_locked(const std::string& name) {
  auto it = topics_.find(name);
  if (it != topics_.end()) return it->second;
  Topic topic;
  for (const auto& [prefix, loader] : loaders_) {
    if (name.rfind(prefix, 0) != 0) continue;
    for (auto& frame : loader(name)) topic.log.push_back(std::make_shared<const std::string>(std::move(frame)));
    break;
  }
  return topics_.emplace(name, std::move(topic)).first->second;
}

void TopicHub::publish(const std::string& name, std::string frame) {
  auto shared = std::make_shared<const std::string>(std::move(frame));
  std::lock_guard lock(mutex_);
  Topic& topic = topic_locked(name);
  topic.log.push_back(shared);
  std::erase_if(topic.subscribers, [&](const std::weak_ptr<WsConnection>& weak) {
    auto connection = weak.lock();
    if (!connection) return true;
    connection->send(shared);
    return false;
  });
}

void TopicHub::subscribe(const std::string& name, const std::shared_ptr<WsConnection>& connection) {
  std::lock_guard lock(mutex_);
  Topic& topic = topic_locked(name);
  for (const auto& weak : topic.subscribers)
    if (weak.lock() == connection) return;
  for (const auto& frame : topic.log) connection->send(frame);
  topic.subscribers.push_back(connection);
}

void TopicHub::unsubscribe(const std::string& name, WsConnection& connection) {
  std::lock_guard lock(mutex_);
  auto it = topics_.find(name);
  if (it == topics_.end()) return;
  std::erase_if(it->second.subscribers, [&](const std::weak_ptr<WsConnection>& weak) {
    auto other = weak.lock();
    return !other || other.get() == &connection;
  });
}

void TopicHub::drop(WsConnection& connection) {
  std::lock_guard lock(mutex_);
  for (auto& [name, topic] : topics_) {
    std::erase_if(topic.subscribers, [&](const std::weak_ptr<WsConnection>& weak) {
      auto other = weak.lock();
      return !other || other.get() == &connection;
    });
  }
}

void TopicHub::release(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto it = topics_.find(name);
  if (it != topics_.end() && it->second.subscribers.empty()) topics_.erase(it);
}

std::size_t TopicHub::subscriber_count(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = topics_.find(name);
  if (it == topics_.end()) return 0;
  return std::count_if(it->second.subscribers.begin(), it->second.subscribers.end(),
                       [](const auto& weak) { return !weak.expired(); });
}

}  // namespace tully::http
