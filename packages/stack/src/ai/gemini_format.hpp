// Google's Gemini generateContent wire format. Pure: builds requests and reads answers, no I/O.
#pragma once

#include <optional>
#include <string_view>

#include "ai/sse_parser.hpp"
#include "ai/wire.hpp"

namespace tully::ai::gemini_format {

// POST {base}/models/{model}:generateContent, or :streamGenerateContent?alt=sse for a stream. The key travels only
// in the `x-goog-api-key` header; the model is percent-encoded into one path segment. System messages become
// `systemInstruction`, the others `contents` with roles `user` / `model` (consecutive ones of one role merged), the
// options `generationConfig`. Nothing when the key is empty or cannot travel in a header.
std::optional<WireRequest> build_request(const ChatRequest& request, std::string_view key, bool stream);

// A reply; a prompt with `promptFeedback.blockReason` or a candidate finished for safety is `blocked`.
ReplyRead read_reply(std::string_view body);

// One event of the stream (each carries a partial answer in the reply's shape). Gemini sends no end marker: the
// event whose candidate has a finish reason is the last.
StreamUpdate read_stream_event(const SseEvent& event);

FailureKind read_error(long status, std::string_view body);

}  // namespace tully::ai::gemini_format
