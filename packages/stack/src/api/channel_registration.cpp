// Hands make_channels' channels to the app, with the chat turns started by the chat service. Apart from
// realtime.cpp so that the channels (and their fuzz target) need no AI gateway.
#include "api/realtime.hpp"

namespace tully::api {

void register_channels(http::App& app, Services& services) {
  ChatStarter start_chat = [&chat = services.chat](domain::ChatTurnRequest request, domain::AiChunkCallback on_chunk,
                                                   domain::ChatTurnDone on_done) -> std::function<void()> {
    domain::AiCallHandle call = chat.start_turn(std::move(request), std::move(on_chunk), std::move(on_done));
    return [call] { call->cancel(); };
  };
  for (auto& [path, channel] : make_channels(services.topics, std::move(start_chat)))
    app.add_channel(std::move(path), std::move(channel));
}

}  // namespace tully::api
