// Anthropic's Messages wire format. Pure: builds requests and reads answers, no I/O.
#pragma once

#include <optional>
#include <string_view>

#include "ai/sse_parser.hpp"
#include "ai/wire.hpp"

namespace tully::ai::anthropic_format {

inline constexpr std::string_view kApiVersion = "2023-06-01";
// The API requires `max_tokens`; this is sent when the caller sets no limit.
inline constexpr int kDefaultMaxTokens = 4096;

// POST {base}/messages with `x-api-key` and `anthropic-version`. System messages go into the top-level `system`,
// consecutive messages of one role are merged. There is no JSON-object mode: the caller's prompt asks for JSON.
// Nothing when the key is empty or cannot travel in a header.
std::optional<WireRequest> build_request(const ChatRequest& request, std::string_view key, bool stream);

ReplyRead read_reply(std::string_view body);

// The stream's events: `message_start` (input tokens), `content_block_delta` with `text_delta`, `message_delta`
// (output tokens, stop reason), `message_stop` (the end), `ping`, and `error`. Unknown events are ignored, as the
// API asks of its clients.
StreamUpdate read_stream_event(const SseEvent& event);

FailureKind read_error(long status, std::string_view body);

}  // namespace tully::ai::anthropic_format
