/*
 * Turns a ChatRequest into a Messages API request body with headers, and reads whole replies,
 * stream events and error bodies into ReplyRead, StreamUpdate and FailureKind. The usage and stop
 * reason readers share one rule: a missing or null member is fine, a present one of the wrong type
 * makes the answer bad_response. Error bodies, whole or streamed, go through hints_of to
 * ErrorHints, which classify_failure turns into a kind.
 */
#include "ai/anthropic_format.hpp"

#include "ai/wire_json.hpp"
#include "util/text.hpp"

namespace tully::ai::anthropic_format {
namespace {

using wire::json;
using wire::member;

// A missing or null usage leaves out as it was and succeeds. A non-object fails, and so does
// either count that wire::read_count does not accept.
bool read_usage(const json* usage, TokenUsage& out) {
  if (!usage || usage->is_null()) return true;
  if (!usage->is_object()) return false;
  return wire::read_count(member(usage, "input_tokens"), out.input_tokens) &&
         wire::read_count(member(usage, "output_tokens"), out.output_tokens);
}

// Only "max_tokens" counts as cut off. Other stop reasons, such as "end_turn" or "refusal", do
// not.
bool cut_off_reason(std::string_view reason) { return reason == "max_tokens"; }

// A stop reason is a text or null; anything else makes the answer unreadable.
bool read_stop_reason(const json* reason, std::string& out) {
  if (!reason || reason->is_null()) return true;
  if (!reason->is_string()) return false;
  out = reason->get<std::string>();
  return true;
}

// {"type": "error", "error": {"type": "overloaded_error", "message": …}}, as an answer body or a stream event.
ErrorHints hints_of(const json& document) {
  // When the body has no error type, type is empty and every hint stays false, so classify_failure
  // goes by status alone.
  const json* error = member(document, "error");
  std::string type = wire::text(member(error, "type")).value_or("");
  std::string message = wire::text(member(error, "message")).value_or("");
  ErrorHints hints;
  hints.key_invalid = type == "authentication_error" || type == "permission_error";
  hints.unknown_model = type == "not_found_error" && wire::mentions(message, {"model"});
  hints.rate_limited = type == "rate_limit_error";
  // "api_error" counts as overloaded, so classify_failure makes it provider_error, which retries.
  hints.overloaded = type == "overloaded_error" || type == "api_error";
  hints.context_too_long = type == "invalid_request_error" &&
                           wire::mentions(message, {"prompt is too long", "context window", "context length"});
  // A spent prepaid balance is a 400, but the request itself is sound: another provider can answer it.
  hints.quota_exhausted = type == "invalid_request_error" && wire::mentions(message, {"credit balance"});
  return hints;
}

}  // namespace

std::optional<WireRequest> build_request(const ChatRequest& request, std::string_view key, bool stream) {
  // An empty key, or one header_safe refuses, builds nothing.
  if (key.empty() || !header_safe(key)) return std::nullopt;
  json messages = json::array();
  for (const auto& turn : wire::alternating_turns(request.messages)) {
    messages.push_back({{"role", wire::role_name(turn.role)}, {"content", turn.text}});
  }
  // max_tokens is always sent, defaulting to kDefaultMaxTokens.
  json body = {{"model", request.model},
               {"max_tokens", request.options.max_output_tokens.value_or(kDefaultMaxTokens)},
               {"messages", std::move(messages)}};
  // The system member is left out when the system messages give no text.
  if (std::string system = wire::system_text(request.messages); !system.empty()) body["system"] = system;
  if (request.options.temperature) body["temperature"] = *request.options.temperature;
  if (stream) body["stream"] = true;

  WireRequest wire_request;
  wire_request.path = "/messages";
  wire_request.headers = {{"Content-Type", "application/json"},
                          {"x-api-key", std::string(key)},
                          {"anthropic-version", std::string(kApiVersion)}};
  if (stream) wire_request.headers.emplace_back("Accept", "text/event-stream");
  // With error_handler_t::replace, invalid UTF-8 in a message is replaced instead of making dump
  // throw.
  wire_request.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  return wire_request;
}

ReplyRead read_reply(std::string_view body) {
  ReplyRead result;
  json document = wire::parse(body);
  const json* content = member(document, "content");
  // Usage and stop reason are checked before any content, so a malformed one fails the reply even
  // when its text is fine.
  if (!content || !content->is_array() || !read_usage(member(document, "usage"), result.reply.usage) ||
      !read_stop_reason(member(document, "stop_reason"), result.reply.finish_reason)) {
    result.failure = FailureKind::bad_response;
    return result;
  }
  for (const auto& block : *content) {
    const json* type = member(block, "type");
    if (!type || !type->is_string()) {
      result.failure = FailureKind::bad_response;
      return result;
    }
    // Other block types are skipped, but each must still carry a text type.
    if (*type != "text") continue;  // thinking and tool blocks are not the answer
    auto text = wire::text(member(block, "text"));
    if (!text) {
      result.failure = FailureKind::bad_response;
      return result;
    }
    result.reply.text += *text;
  }
  // cut_off is set even when a failure is set below.
  result.reply.cut_off = cut_off_reason(result.reply.finish_reason);
  // A refusal is blocked even if some text came with it. Otherwise only a blank reply is
  // empty_reply.
  if (result.reply.finish_reason == "refusal") {
    result.failure = FailureKind::blocked;
  } else if (is_blank(result.reply.text)) {
    result.failure = FailureKind::empty_reply;
  }
  return result;
}

StreamUpdate read_stream_event(const SseEvent& event) {
  StreamUpdate update;
  json document = wire::parse(event.data);
  if (!document.is_object()) {
    update.failure = FailureKind::bad_response;
    return update;
  }
  // The type member wins, and the SSE event name is used only when it is absent.
  std::string type = wire::text(member(document, "type")).value_or(event.name);
  if (type == "message_start") {
    // Usage sits under message here, but at the top level in message_delta.
    if (!read_usage(member(member(document, "message"), "usage"), update.usage)) update.failure = FailureKind::bad_response;
  } else if (type == "content_block_delta") {
    const json* delta = member(document, "delta");
    if (!delta || !delta->is_object()) {
      update.failure = FailureKind::bad_response;
    } else if (wire::text(member(delta, "type")) == "text_delta") {
      auto text = wire::text(member(delta, "text"));
      if (text) {
        update.delta = std::move(*text);
      } else {
        update.failure = FailureKind::bad_response;
      }
    }  // thinking_delta, signature_delta, input_json_delta: not the answer
  } else if (type == "message_delta") {
    if (!read_usage(member(document, "usage"), update.usage) ||
        !read_stop_reason(member(member(document, "delta"), "stop_reason"), update.finish_reason)) {
      update.failure = FailureKind::bad_response;
    } else {
      // Same rules as read_reply: "max_tokens" cuts off and "refusal" blocks.
      update.cut_off = cut_off_reason(update.finish_reason);
      if (update.finish_reason == "refusal") update.failure = FailureKind::blocked;
    }
  } else if (type == "message_stop") {
    update.end = true;
  } else if (type == "error") {
    // Status 0 stands for no HTTP status. For example, overloaded_error becomes provider_error and
    // rate_limit_error becomes rate_limited. With no hint at all, status 0 still gives
    // provider_error.
    update.failure = classify_failure(0, hints_of(document));
  }
  // ping, content_block_start, content_block_stop and event types added later carry nothing to forward.
  return update;
}

// The status and the parsed body's hints decide together, with the hints checked first inside
// classify_failure.
FailureKind read_error(long status, std::string_view body) { return classify_failure(status, hints_of(wire::parse(body))); }

}  // namespace tully::ai::anthropic_format
