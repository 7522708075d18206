#include "api/realtime.hpp"

#include "http/json_reader.hpp"

namespace tully::api {
namespace {

std::string trimmed(std::string_view text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

class AutomationChannel : public http::WsChannel {
 public:
  explicit AutomationChannel(http::TopicHub& hub) : hub_(hub) {}

  void on_text(const std::shared_ptr<http::WsConnection>& connection, std::string_view text) override {
    // Frames the channel does not understand are ignored, as the client does with ours.
    auto parsed = http::read_json(text);
    auto* frame = std::get_if<http::Json>(&parsed);
    if (!frame || !frame->is_object()) return;
    auto type = frame->value("type", "");
    auto run_id = trimmed(frame->value("runId", ""));
    if (run_id.size() < 8 || run_id.size() > 128) return;
    if (type == "subscribe") hub_.subscribe(run_topic(run_id), connection);
    else if (type == "unsubscribe") hub_.unsubscribe(run_topic(run_id), *connection);
  }

  void on_close(http::WsConnection& connection) override { hub_.drop(connection); }

 private:
  http::TopicHub& hub_;
};

}  // namespace

std::string run_topic(std::string_view run_id) { return "run:" + std::string(run_id); }

void register_channels(http::App& app, Services& services) {
  app.add_channel("/api/ws/automation", std::make_shared<AutomationChannel>(services.topics));
}

}  // namespace tully::api
