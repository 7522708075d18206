// /api/ws/chat: one socket per chat message. The client sends one request frame {content, sessionId}; the stack
// answers with a stream_chunk frame per piece of the reply as it arrives, then stream_end (the stored reply's id,
// timestamp, provider and model) — or one error frame {message, code} and a close. Every frame carries sessionId.
// Later frames are ignored; the socket's close cancels the call (and the turn is not stored); a socket left open
// after stream_end is closed 10 s later.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "domain/chat/chat_service.hpp"
#include "http/ws_hub.hpp"

namespace tully::api {

// Starts a chat turn (ChatService::start_turn) and answers how to cancel it.
using ChatStarter = std::function<std::function<void()>(domain::ChatTurnRequest, domain::AiChunkCallback,
                                                        domain::ChatTurnDone)>;

inline constexpr auto kChatIdleClose = std::chrono::seconds(10);

class ChatChannel : public http::WsChannel {
 public:
  explicit ChatChannel(ChatStarter start) : start_(std::move(start)) {}

  void on_text(const std::shared_ptr<http::WsConnection>& connection, std::string_view text) override;
  void on_close(http::WsConnection& connection) override;

 private:
  // One entry per socket that sent its request; the value cancels the call (empty once it has ended). Shared with
  // the calls' callbacks, which may run after the channel is gone.
  struct Calls {
    std::mutex mutex;
    std::map<const http::WsConnection*, std::function<void()>> cancellers;
  };
  ChatStarter start_;
  std::shared_ptr<Calls> calls_ = std::make_shared<Calls>();
};

}  // namespace tully::api
