// Shared by the wire format tests: a recorded stream read the way the transport will read it (SSE parser, then the
// format's event reader, usage members replacing earlier ones), and a look at a built request.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/failure.hpp"
#include "ai/sse_parser.hpp"
#include "ai/wire.hpp"

namespace tully::ai::wire_testing {

struct StreamRead {
  std::string text;
  TokenUsage usage;
  std::string finish_reason;
  bool ended = false;
  std::optional<FailureKind> failure;
  std::string text_before_failure;
};

inline StreamRead read_stream(const std::string& bytes, const std::function<StreamUpdate(const SseEvent&)>& reader) {
  SseParser parser;
  std::vector<SseEvent> events;
  parser.feed(bytes, events);
  StreamRead read;
  for (const auto& event : events) {
    StreamUpdate update = reader(event);
    if (update.failure) {
      read.failure = update.failure;
      read.text_before_failure = read.text;
      break;
    }
    read.text += update.delta;
    if (update.usage.input_tokens) read.usage.input_tokens = update.usage.input_tokens;
    if (update.usage.output_tokens) read.usage.output_tokens = update.usage.output_tokens;
    if (!update.finish_reason.empty()) read.finish_reason = update.finish_reason;
    read.ended = read.ended || update.end;
  }
  return read;
}

inline std::optional<std::string> header(const WireRequest& request, const std::string& name) {
  for (const auto& [key, value] : request.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

inline nlohmann::json body_of(const WireRequest& request) { return nlohmann::json::parse(request.body); }

inline const std::vector<ChatMessage> kConversation = {
    {Role::system, "You coach game developers."},
    {Role::system, "Answer briefly."},
    {Role::user, "Hi"},
    {Role::user, "What should my portfolio show?"},
    {Role::assistant, "Shipped work."},
    {Role::user, "And then?"},
};

// One row of a format's error-answer table: what the provider answered and the failure kind it must become.
struct ErrorCase {
  const char* name;
  long status;
  std::string body;
  FailureKind kind;
};

}  // namespace tully::ai::wire_testing
