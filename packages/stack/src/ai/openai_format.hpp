// The OpenAI Chat Completions wire format, spoken by three providers: a local model server's /v1 API (no key),
// OpenAI and the Hugging Face router (Bearer key). Pure: builds requests and reads answers, no I/O.
#pragma once

#include <optional>
#include <string_view>

#include "ai/provider.hpp"
#include "ai/sse_parser.hpp"
#include "ai/wire.hpp"

namespace tully::ai::openai_format {

// POST {base}/chat/completions. A stream asks for `stream_options.include_usage`, so the last chunk carries usage.
// Nothing when the key cannot travel in a header (the caller reports invalid_key) or a cloud provider has none;
// `local` takes an empty key and then sends no Authorization header.
std::optional<WireRequest> build_request(Provider provider, const ChatRequest& request, std::string_view key,
                                         bool stream);

ReplyRead read_reply(std::string_view body);

// One event of the stream: text deltas are forwarded, role-only and reasoning deltas are not; `[DONE]` ends it; a
// `{"error": …}` event is a failure.
StreamUpdate read_stream_event(const SseEvent& event);

// The kind of an error answer (status and body).
FailureKind read_error(long status, std::string_view body);

}  // namespace tully::ai::openai_format
