// An incremental reader of Server-Sent Events (text/event-stream), shared by every streaming provider: bytes go in
// as they arrive, in chunks split anywhere, and complete events come out. Lines end with CR, LF or CRLF; comment
// lines (keep-alives) are skipped; `id` and `retry` are ignored; a byte order mark at the start is dropped.
//
// One event may hold at most `max_event_bytes` (its data plus the line being read): a provider that never ends an
// event must not grow our memory without bound. Past the cap the parser stops for good and `overflowed()` says so;
// the caller reports the stream as unreadable.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tully::ai {

struct SseEvent {
  std::string name;  // the `event:` field; empty when the event had none
  std::string data;  // the `data:` lines joined with "\n"

  bool operator==(const SseEvent&) const = default;
};

class SseParser {
 public:
  static constexpr std::size_t kDefaultMaxEventBytes = 1024 * 1024;

  explicit SseParser(std::size_t max_event_bytes = kDefaultMaxEventBytes);

  // Reads the next chunk and appends the events it completes to `events`. Does nothing once overflowed.
  void feed(std::string_view bytes, std::vector<SseEvent>& events);

  bool overflowed() const { return overflowed_; }
  // Bytes of an event that has not been ended by a blank line yet (a stream that stops here was cut short).
  bool has_partial_event() const { return !line_.empty() || !data_.empty() || !name_.empty(); }

 private:
  void take_line(std::vector<SseEvent>& events);
  void append_to_line(std::string_view bytes);

  std::size_t max_event_bytes_;
  std::size_t bom_bytes_seen_ = 0;  // how much of a leading byte order mark has been matched
  bool bom_settled_ = false;
  bool after_cr_ = false;  // the last line ended with CR: a LF right after it belongs to that line end
  bool overflowed_ = false;
  std::string line_;
  std::string name_;
  std::string data_;  // each data line followed by "\n", as the format defines
  bool has_data_ = false;
};

}  // namespace tully::ai
