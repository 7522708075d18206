/*
 * Speaks the Chat Completions format for the local server, OpenAI and the Hugging Face router.
 * build_request turns a ChatRequest into a JSON POST, read_reply reads a whole answer, and
 * read_stream_event reads one SSE chunk. An error object, whether a whole body or a chunk in
 * mid-stream, is read by hints_of into ErrorHints and judged by classify_failure, so the
 * provider's text only steers the kind. A field that is present but has the wrong type makes the
 * answer bad_response rather than being skipped.
 */
#include "ai/openai_format.hpp"

#include "ai/wire_json.hpp"
#include "util/text.hpp"

namespace tully::ai::openai_format {
namespace {

using wire::json;
using wire::member;

// "length" means the token limit cut the reply short; "content_filter" means the provider withheld
// it.
bool cut_off_reason(std::string_view reason) { return reason == "length"; }
bool filtered_reason(std::string_view reason) { return reason == "content_filter"; }

// Reads {"prompt_tokens", "completion_tokens"}; false when the usage record is malformed.
bool read_usage(const json* usage, TokenUsage& out) {
  // Missing or null usage is fine and leaves out as it was, as in stream chunks before the last.
  if (!usage || usage->is_null()) return true;
  if (!usage->is_object()) return false;
  return wire::read_count(member(usage, "prompt_tokens"), out.input_tokens) &&
         wire::read_count(member(usage, "completion_tokens"), out.output_tokens);
}

// Collects independent hints from an error object, which may be the object form or a bare string
// used as the message. One body can set several hints, and classify_failure chooses among them.
ErrorHints hints_of(const json& document) {
  ErrorHints hints;
  const json* error = member(document, "error");
  // Some servers send {"error": "text"}, OpenAI sends {"error": {message, type, param, code}}.
  std::string code = wire::text(member(error, "code")).value_or("");
  std::string type = wire::text(member(error, "type")).value_or("");
  std::string message = wire::text(member(error, "message")).value_or(wire::text(error).value_or(""));
  hints.key_invalid = code == "invalid_api_key";
  hints.quota_exhausted = code == "insufficient_quota" || type == "insufficient_quota";
  // Context length matches by code, by type or by any listed phrase, so a server that sends none
  // of the codes is still recognised by its wording.
  hints.context_too_long = code == "context_length_exceeded" || type == "exceed_context_size_error" ||
                           wire::mentions(message, {"maximum context length", "context length", "context window",
                                                    "exceeds the available context", "context size"});
  hints.unknown_model = code == "model_not_found" || code == "model_not_supported" ||
                        (wire::mentions(message, {"model"}) && wire::mentions(message, {"does not exist", "not found"}));
  hints.rate_limited = code == "rate_limit_exceeded" || type == "rate_limit_error";
  return hints;
}

}  // namespace

std::optional<WireRequest> build_request(Provider provider, const ChatRequest& request, std::string_view key,
                                         bool stream) {
  // A key unfit for a header fails for every provider, local included; an empty key fails only for
  // the cloud providers.
  if (!header_safe(key) || (key.empty() && provider != Provider::local)) return std::nullopt;
  json messages = json::array();
  for (const auto& message : request.messages) {
    // Every message, system ones included, is sent in order under its own role name, with no
    // merging.
    messages.push_back({{"role", wire::role_name(message.role)}, {"content", message.text}});
  }
  json body = {{"model", request.model}, {"messages", std::move(messages)}, {"stream", stream}};
  // With include_usage the server sends a last chunk with usage and no choices, which
  // read_stream_event passes through.
  if (stream) body["stream_options"] = {{"include_usage", true}};
  if (request.options.max_output_tokens) {
    // OpenAI's reasoning models refuse `max_tokens`; local servers and the router know only `max_tokens`.
    body[provider == Provider::openai ? "max_completion_tokens" : "max_tokens"] = *request.options.max_output_tokens;
  }
  if (request.options.temperature) body["temperature"] = *request.options.temperature;
  if (request.options.json_object) body["response_format"] = {{"type", "json_object"}};

  WireRequest wire_request;
  wire_request.path = "/chat/completions";
  wire_request.headers.emplace_back("Content-Type", "application/json");
  if (stream) wire_request.headers.emplace_back("Accept", "text/event-stream");
  // local with no key sends no Authorization header at all rather than an empty Bearer.
  if (!key.empty()) wire_request.headers.emplace_back("Authorization", "Bearer " + std::string(key));
  wire_request.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  return wire_request;
}

ReplyRead read_reply(std::string_view body) {
  ReplyRead result;
  json document = wire::parse(body);
  const json* choices = member(document, "choices");
  // Usage is read into result here, before the choice is checked, so it is kept even when the
  // reply turns out empty.
  if (!choices || !choices->is_array() || choices->empty() || !read_usage(member(document, "usage"), result.reply.usage)) {
    result.failure = FailureKind::bad_response;
    return result;
  }
  // Only the first choice is read.
  const json& choice = (*choices)[0];
  const json* message = member(choice, "message");
  const json* content = member(message, "content");
  const json* reason = member(choice, "finish_reason");
  if (!message || !message->is_object() || (content && !content->is_null() && !content->is_string()) ||
      (reason && !reason->is_null() && !reason->is_string())) {
    result.failure = FailureKind::bad_response;
    return result;
  }
  // A null or absent content reads as empty text.
  result.reply.text = wire::text(content).value_or("");
  result.reply.finish_reason = wire::text(reason).value_or("");
  result.reply.cut_off = cut_off_reason(result.reply.finish_reason);
  if (is_blank(result.reply.text)) {
    // Blank text is blocked when the finish reason is content_filter or the message has a string
    // refusal, and empty_reply otherwise; text that is present carries no failure even when
    // filtered.
    bool refused = filtered_reason(result.reply.finish_reason) || wire::text(member(message, "refusal"));
    result.failure = refused ? FailureKind::blocked : FailureKind::empty_reply;
  }
  return result;
}

StreamUpdate read_stream_event(const SseEvent& event) {
  StreamUpdate update;
  // [DONE] is not JSON, so it is checked before parsing, with surrounding whitespace ignored.
  if (trim(event.data) == "[DONE]") {
    update.end = true;
    return update;
  }
  json chunk = wire::parse(event.data);
  if (!chunk.is_object()) {
    update.failure = FailureKind::bad_response;
    return update;
  }
  // An error chunk has no HTTP status of its own, so it is classified with status 0.
  if (const json* error = member(chunk, "error"); error && !error->is_null()) {
    update.failure = classify_failure(0, hints_of(chunk));
    return update;
  }
  const json* choices = member(chunk, "choices");
  if ((choices && !choices->is_null() && !choices->is_array()) || !read_usage(member(chunk, "usage"), update.usage)) {
    update.failure = FailureKind::bad_response;
    return update;
  }
  // A chunk without choices returns just its usage, with no delta and no end.
  if (!choices || choices->is_null() || choices->empty()) return update;  // the usage chunk has no choices

  const json& choice = (*choices)[0];
  const json* delta = member(choice, "delta");
  const json* content = member(delta, "content");
  const json* reason = member(choice, "finish_reason");
  if (!choice.is_object() || (delta && !delta->is_object()) || (content && !content->is_null() && !content->is_string()) ||
      (reason && !reason->is_null() && !reason->is_string())) {
    update.failure = FailureKind::bad_response;
    return update;
  }
  // Only `content` is forwarded: a role-only delta opens the reply, `reasoning` / `reasoning_content` are the
  // model's thinking, which is not part of the answer.
  update.delta = wire::text(content).value_or("");
  update.finish_reason = wire::text(reason).value_or("");
  update.cut_off = cut_off_reason(update.finish_reason);
  // Unlike read_reply, content_filter blocks the stream even after text has arrived. The finish
  // reason does not set end; only [DONE] does.
  if (filtered_reason(update.finish_reason)) update.failure = FailureKind::blocked;
  return update;
}

FailureKind read_error(long status, std::string_view body) { return classify_failure(status, hints_of(wire::parse(body))); }

}  // namespace tully::ai::openai_format
