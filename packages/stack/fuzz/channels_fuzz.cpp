// Every WebSocket channel's frame handler, fed frames no client would send. The first byte picks the channel, the
// rest is split at 0x1E (never valid inside JSON) into frames delivered in order on one connection, which then
// closes. A handler must not throw (the guard in the network layer is a safety net, not the way to refuse a frame),
// every frame it answers with must be a JSON record with a text "type", and once the connection has left, no topic
// may remain (nothing was published, so every topic it touched is empty).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "api/realtime.hpp"
#include "http/json_reader.hpp"

namespace {

class RecordingConnection : public tully::http::WsConnection {
 public:
  void send(std::shared_ptr<const std::string> text) override {
    auto parsed = tully::http::read_json(*text);
    auto* frame = std::get_if<nlohmann::json>(&parsed);
    if (!frame || !frame->is_object() || !frame->contains("type") || !(*frame)["type"].is_string()) std::abort();
  }
  void close(tully::http::WsCloseCode, std::string reason) override {
    if (reason.size() > 123) std::abort();  // a close reason must fit in one control frame
  }
  void close_after(std::chrono::milliseconds, tully::http::WsCloseCode code, std::string reason) override {
    close(code, std::move(reason));
  }
};

tully::http::TopicHub& hub() {
  static tully::http::TopicHub instance;
  return instance;
}

// Chat turns answer at once, alternately with a reply in two pieces and with a failure, so both ends of the chat
// channel's frames are exercised without a provider.
std::function<void()> start_chat(tully::domain::ChatTurnRequest request, tully::domain::AiChunkCallback on_chunk,
                                 tully::domain::ChatTurnDone on_done) {
  static bool answer = false;
  answer = !answer;
  if (answer) {
    on_chunk("Hello ");
    on_chunk("there.");
    tully::domain::ChatTurn turn{"00000000-0000-4000-8000-000000000001", request.session_id, request.message,
                                 "Hello there.", "local", "fake", "2026-12-15T10:00:00.000Z",
                                 "2026-12-15T10:00:01.000Z"};
    on_done({.turn = turn});
  } else {
    on_done({.failure = tully::domain::AiFailure{.kind = tully::ai::FailureKind::unreachable,
                                                 .message = "The local model server is not answering."}});
  }
  return [] {};
}

const std::vector<tully::api::ChannelEntry>& channels() {
  static const auto instance = tully::api::make_channels(hub(), start_chat);
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  auto& channel = *channels()[data[0] % channels().size()].channel;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  auto connection = std::make_shared<RecordingConnection>();
  channel.on_open(connection);
  while (true) {
    auto end = rest.find('\x1e');
    channel.on_text(connection, rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  channel.on_close(*connection);
  if (hub().topic_count() != 0) std::abort();
  return 0;
}
