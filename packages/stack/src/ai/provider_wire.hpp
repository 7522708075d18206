// The wire format each provider speaks, chosen in one place: the gateway builds and reads every call through these,
// whatever the provider.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/provider.hpp"
#include "ai/provider_endpoints.hpp"
#include "ai/sse_parser.hpp"
#include "ai/wire.hpp"

namespace tully::ai {

// The base URL a provider is called at: the local endpoint for `local`, else the (environment's) cloud base.
std::string provider_base_url(Provider provider, const ProviderEndpoints& endpoints, std::string_view local_endpoint);

// Nothing when the key cannot travel (empty for a cloud provider, or not header-safe).
std::optional<WireRequest> build_chat_request(Provider provider, const ChatRequest& request, std::string_view key,
                                              bool stream);
ReplyRead read_chat_reply(Provider provider, std::string_view body);
StreamUpdate read_chat_event(Provider provider, const SseEvent& event);
FailureKind read_chat_error(Provider provider, long status, std::string_view body);

// The model ids of an OpenAI-compatible `GET /models` answer, in order; nothing when the body is not one.
std::optional<std::vector<std::string>> read_model_list(std::string_view body);

}  // namespace tully::ai
