#include "api/realtime.hpp"

#include <optional>

#include "http/json_reader.hpp"
#include "util/text.hpp"

namespace tully::api {
namespace {

// A frame that is a JSON record; anything else is ignored by every channel, as the client does with ours.
std::optional<http::Json> read_record(std::string_view text) {
  auto parsed = http::read_json(text);
  auto* frame = std::get_if<http::Json>(&parsed);
  if (!frame || !frame->is_object()) return std::nullopt;
  return std::move(*frame);
}

// A member that is a string, or nothing. Frames come from any local program, so no member's type is taken on trust
// (json::value() throws when the member has another type).
const std::string* text_member(const http::Json& frame, const char* name) {
  auto it = frame.find(name);
  if (it == frame.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

bool has_type(const http::Json& frame, std::string_view type) {
  const auto* value = text_member(frame, "type");
  return value && *value == type;
}

class AutomationChannel : public http::WsChannel {
 public:
  explicit AutomationChannel(http::TopicHub& hub) : hub_(hub) {}

  void on_text(const std::shared_ptr<http::WsConnection>& connection, std::string_view text) override {
    auto frame = read_record(text);
    if (!frame) return;
    const auto* raw_id = text_member(*frame, "runId");
    if (!raw_id) return;
    auto run_id = trim(*raw_id);
    if (run_id.size() < 8 || run_id.size() > 128) return;
    if (has_type(*frame, "subscribe")) hub_.subscribe(run_topic(run_id), connection);
    else if (has_type(*frame, "unsubscribe")) hub_.unsubscribe(run_topic(run_id), *connection);
  }

  void on_close(http::WsConnection& connection) override { hub_.drop(connection); }

 private:
  http::TopicHub& hub_;
};

// Interview practice arrives with its feature. Until then its channel accepts the upgrade and answers every request
// with an error record, so a client fails at once instead of waiting for a reply.
class InterviewChannel : public http::WsChannel {
 public:
  void on_text(const std::shared_ptr<http::WsConnection>& connection, std::string_view text) override {
    auto frame = read_record(text);
    if (!frame || !has_type(*frame, "submit_response")) return;
    const auto* session_id = text_member(*frame, "sessionId");
    if (!session_id || trim(*session_id).empty()) return;
    connection->send_text(http::Json{{"type", "response_feedback"},
                                     {"sessionId", *session_id},
                                     {"feedback", nullptr},
                                     {"error", "Interview practice is not available in this version yet."},
                                     {"isComplete", false}}
                              .dump());
  }
};

}  // namespace

std::string run_topic(std::string_view run_id) { return "run:" + std::string(run_id); }

std::vector<ChannelEntry> make_channels(http::TopicHub& topics, ChatStarter start_chat) {
  return {
      {"/api/ws/chat", std::make_shared<ChatChannel>(std::move(start_chat))},
      {"/api/ws/automation", std::make_shared<AutomationChannel>(topics)},
      {"/api/ws/interview", std::make_shared<InterviewChannel>()},
  };
}

}  // namespace tully::api
