#include "ai/sse_parser.hpp"

namespace tully::ai {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace

SseParser::SseParser(std::size_t max_event_bytes) : max_event_bytes_(max_event_bytes) {}

void SseParser::feed(std::string_view bytes, std::vector<SseEvent>& events) {
  // The byte order mark may itself arrive split; hold its bytes until it is matched or ruled out.
  while (!bom_settled_ && !bytes.empty()) {
    if (bytes.front() == kBom[bom_bytes_seen_]) {
      bytes.remove_prefix(1);
      if (++bom_bytes_seen_ == kBom.size()) bom_settled_ = true;
      continue;
    }
    bom_settled_ = true;
    std::string held(kBom.substr(0, bom_bytes_seen_));
    feed(held, events);
  }

  while (!overflowed_ && !bytes.empty()) {
    if (after_cr_ && bytes.front() == '\n') bytes.remove_prefix(1);
    after_cr_ = false;
    std::size_t end = bytes.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      append_to_line(bytes);
      return;
    }
    append_to_line(bytes.substr(0, end));
    if (overflowed_) return;
    after_cr_ = bytes[end] == '\r';
    bytes.remove_prefix(end + 1);
    take_line(events);
  }
}

void SseParser::append_to_line(std::string_view bytes) {
  line_.append(bytes);
  if (line_.size() + data_.size() + name_.size() > max_event_bytes_) {
    overflowed_ = true;
    line_.clear();
    line_.shrink_to_fit();
    data_.clear();
    data_.shrink_to_fit();
  }
}

void SseParser::take_line(std::vector<SseEvent>& events) {
  std::string line;
  line.swap(line_);
  if (line.empty()) {  // a blank line ends the event
    if (has_data_) {
      data_.pop_back();  // the "\n" after the last data line
      events.push_back({std::move(name_), std::move(data_)});
    }
    name_.clear();
    data_.clear();
    has_data_ = false;
    return;
  }
  if (line.front() == ':') return;  // a comment: servers send them to keep the connection open

  std::string_view field = line;
  std::string_view value;
  if (auto colon = field.find(':'); colon != std::string_view::npos) {
    value = field.substr(colon + 1);
    field = field.substr(0, colon);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  }
  if (field == "data") {
    data_.append(value);
    data_.push_back('\n');
    has_data_ = true;
  } else if (field == "event") {
    name_.assign(value);
  }
  // `id`, `retry` and unknown fields carry nothing the providers' streams need.
}

}  // namespace tully::ai
