// The WebSocket channels and the topic names features publish to.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/chat_channel.hpp"
#include "api/services.hpp"
#include "http/app.hpp"

namespace tully::api {

// The topic of one automation run's events; a subscriber gets the stored events first, then the live ones.
std::string run_topic(std::string_view run_id);

struct ChannelEntry {
  std::string path;
  std::shared_ptr<http::WsChannel> channel;
};

// Every channel with its path. Each reads its frames with every member's type checked and ignores a frame that is
// not one of its requests; the channel fuzz target feeds arbitrary frames to each of them.
// /api/ws/automation: {"type":"subscribe","runId":…} / {"type":"unsubscribe","runId":…}.
// /api/ws/chat: one chat message per socket (chat_channel.hpp), each turn started by `start_chat`.
// /api/ws/interview: open, and answers each request with an error until its feature arrives.
std::vector<ChannelEntry> make_channels(http::TopicHub& topics, ChatStarter start_chat);

void register_channels(http::App& app, Services& services);

}  // namespace tully::api
