#include "api/chat_channel.hpp"

#include "domain/chat/session_id.hpp"
#include "http/json_reader.hpp"
#include "http/message.hpp"
#include "util/text.hpp"

namespace tully::api {

using http::Json;

namespace {

const std::string* text_member(const Json& frame, const char* name) {
  auto it = frame.find(name);
  if (it == frame.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

std::string error_frame(std::string_view session_id, std::string_view code, std::string_view message) {
  return Json{{"type", "error"}, {"code", code}, {"message", message}, {"sessionId", session_id}}.dump();
}

bool is_valid_message(const std::string& text) {
  return !is_blank(text) && is_valid_utf8(text) && utf8_length(text) <= domain::kChatMessageLimit;
}

}  // namespace

void ChatChannel::on_text(const std::shared_ptr<http::WsConnection>& connection, std::string_view text) {
  {
    std::lock_guard lock(calls_->mutex);
    // One request per socket: whatever follows it is ignored.
    if (!calls_->cancellers.emplace(connection.get(), nullptr).second) return;
  }
  auto parsed = http::read_json(text);
  const Json* frame = std::get_if<Json>(&parsed);
  if (frame && !frame->is_object()) frame = nullptr;
  const std::string* given_id = frame ? text_member(*frame, "sessionId") : nullptr;
  const std::string session_id = domain::resolve_session_id(given_id ? *given_id : "");
  const std::string* content = frame ? text_member(*frame, "content") : nullptr;
  if (!content || !is_valid_message(*content)) {
    connection->send_text(error_frame(session_id, "invalid_request",
                                      "content must be a non-empty text of at most " +
                                          std::to_string(domain::kChatMessageLimit) + " characters."));
    connection->close(http::WsCloseCode::policy_violation, "The request was not a chat message.");
    return;
  }

  // The callbacks hold the socket weakly: a socket the client closed must be able to go, so its close cancels the
  // call instead of the call keeping it open.
  std::weak_ptr<http::WsConnection> weak = connection;
  auto on_chunk = [weak, session_id](std::string_view chunk) {
    if (chunk.empty()) return;
    if (auto socket = weak.lock())
      socket->send_text(Json{{"type", "stream_chunk"}, {"chunk", chunk}, {"sessionId", session_id}}.dump());
  };
  auto on_done = [calls = calls_, weak, session_id](const domain::ChatTurnResult& result) {
    auto socket = weak.lock();
    if (!socket) return;
    {
      std::lock_guard lock(calls->mutex);
      if (auto it = calls->cancellers.find(socket.get()); it != calls->cancellers.end()) it->second = nullptr;
    }
    if (result.turn) {
      const auto& turn = *result.turn;
      socket->send_text(Json{{"type", "stream_end"},
                             {"sessionId", session_id},
                             {"id", turn.id},
                             {"timestamp", turn.answered_at},
                             {"provider", turn.provider},
                             {"model", turn.model}}
                            .dump());
      // The client closes after stream_end; one that does not is not kept open for ever.
      socket->close_after(kChatIdleClose, http::WsCloseCode::normal, "The chat reply is complete.");
    } else {
      const auto& failure = *result.failure;
      socket->send_text(error_frame(session_id, ai::failure_kind_id(failure.kind), failure.message));
      socket->close(http::WsCloseCode::normal, "The chat reply failed.");
    }
  };
  auto cancel = start_({session_id, *content, std::nullopt}, std::move(on_chunk), std::move(on_done));
  std::lock_guard lock(calls_->mutex);
  // Still waiting (not answered at once, the socket not closed meanwhile): keep the way to cancel it.
  if (auto it = calls_->cancellers.find(connection.get()); it != calls_->cancellers.end() && !it->second)
    it->second = std::move(cancel);
}

void ChatChannel::on_close(http::WsConnection& connection) {
  std::function<void()> cancel;
  {
    std::lock_guard lock(calls_->mutex);
    auto it = calls_->cancellers.find(&connection);
    if (it == calls_->cancellers.end()) return;
    cancel = std::move(it->second);
    calls_->cancellers.erase(it);
  }
  if (cancel) cancel();  // a no-op for a call that has already ended
}

}  // namespace tully::api
