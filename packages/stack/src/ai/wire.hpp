// The plain types every provider wire format shares: the request a feature asks for, the HTTP request a format
// builds from it (no I/O here), and what a format reads out of a reply or one stream event.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/failure.hpp"

namespace tully::ai {

enum class Role { system, user, assistant };

struct ChatMessage {
  Role role = Role::user;
  std::string text;
};

struct ChatOptions {
  std::optional<int> max_output_tokens;
  std::optional<double> temperature;
  bool json_object = false;  // ask for a JSON object where the provider offers such a mode
};

struct ChatRequest {
  std::string model;
  std::vector<ChatMessage> messages;
  ChatOptions options;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// A POST to the provider's base URL + `path`. The credential is only ever in `headers`, never in `path`.
struct WireRequest {
  std::string path;
  HttpHeaders headers;
  std::string body;
};

struct TokenUsage {
  std::optional<long long> input_tokens;
  std::optional<long long> output_tokens;
};

struct Reply {
  std::string text;
  TokenUsage usage;
  std::string finish_reason;  // the provider's own word ("stop", "STOP", "end_turn", …); empty when none came
  bool cut_off = false;       // stopped by the output-token limit
};

// A non-streamed answer: the reply, or the reason it cannot be used.
struct ReplyRead {
  std::optional<FailureKind> failure;
  Reply reply;

  bool ok() const { return !failure; }
};

// What one stream event carries. Several parts can come together (an OpenAI chunk with text and a finish reason).
// Usage members present here replace what earlier events said.
struct StreamUpdate {
  std::string delta;          // text for the caller; empty when the event has none to forward
  TokenUsage usage;
  std::string finish_reason;  // non-empty when this event says why the reply ended
  bool cut_off = false;
  bool end = false;           // the provider says the stream is complete
  std::optional<FailureKind> failure;
};

// A credential goes into an HTTP header: anything but printable ASCII could split the header or add one.
bool header_safe(std::string_view value);

}  // namespace tully::ai
