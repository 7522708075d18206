/*
 * Sends each chat call through the wire format of its provider. Gemini and Claude have their own
 * format modules, and every other provider goes through the OpenAI-compatible one. The functions
 * hold no state, so building a request, reading its reply, stream events and errors always agree
 * on the format as long as the same provider is passed to each. `read_model_list` is the one
 * parser that does not depend on the provider.
 */
#include "ai/provider_wire.hpp"

#include <nlohmann/json.hpp>

#include "ai/anthropic_format.hpp"
#include "ai/gemini_format.hpp"
#include "ai/openai_format.hpp"

namespace tully::ai {

// Each named provider has a case; the return after the switch is reached only for a value outside
// the named enumerators.
std::string provider_base_url(Provider provider, const ProviderEndpoints& endpoints, std::string_view local_endpoint) {
  switch (provider) {
    case Provider::local:
      return std::string(local_endpoint);
    case Provider::gemini:
      return endpoints.gemini_base;
    case Provider::claude:
      return endpoints.anthropic_base;
    case Provider::openai:
      return endpoints.openai_base;
    case Provider::huggingface:
      return endpoints.huggingface_base;
  }
  return std::string(local_endpoint);
}

std::optional<WireRequest> build_chat_request(Provider provider, const ChatRequest& request, std::string_view key,
                                              bool stream) {
  // The default branch covers `local`, `openai` and `huggingface`, and the provider is passed on
  // so the OpenAI-format builder can tell them apart.
  switch (provider) {
    case Provider::gemini:
      return gemini_format::build_request(request, key, stream);
    case Provider::claude:
      return anthropic_format::build_request(request, key, stream);
    default:
      return openai_format::build_request(provider, request, key, stream);
  }
}

ReplyRead read_chat_reply(Provider provider, std::string_view body) {
  switch (provider) {
    case Provider::gemini:
      return gemini_format::read_reply(body);
    case Provider::claude:
      return anthropic_format::read_reply(body);
    default:
      return openai_format::read_reply(body);
  }
}

StreamUpdate read_chat_event(Provider provider, const SseEvent& event) {
  switch (provider) {
    case Provider::gemini:
      return gemini_format::read_stream_event(event);
    case Provider::claude:
      return anthropic_format::read_stream_event(event);
    default:
      return openai_format::read_stream_event(event);
  }
}

FailureKind read_chat_error(Provider provider, long status, std::string_view body) {
  switch (provider) {
    case Provider::gemini:
      return gemini_format::read_error(status, body);
    case Provider::claude:
      return anthropic_format::read_error(status, body);
    default:
      return openai_format::read_error(status, body);
  }
}

std::optional<std::vector<std::string>> read_model_list(std::string_view body) {
  // Parsing with exceptions off yields a discarded value on bad JSON, which fails the object test
  // and gives nothing. Entries that are not objects or lack a non-empty string `id` are skipped,
  // so {"data":[{"id":"a"},{"id":""},3]} gives ["a"].
  auto document = nlohmann::json::parse(body, nullptr, false);
  if (!document.is_object() || !document.contains("data") || !document["data"].is_array()) return std::nullopt;
  std::vector<std::string> models;
  for (const auto& entry : document["data"]) {
    if (!entry.is_object()) continue;
    auto id = entry.find("id");
    if (id != entry.end() && id->is_string() && !id->get<std::string>().empty()) models.push_back(id->get<std::string>());
    // The cap counts kept ids only, so skipped entries do not use it up.
    if (models.size() >= 500) break;  // a list is for choosing from, not for storing without end
  }
  return models;
}

}  // namespace tully::ai
