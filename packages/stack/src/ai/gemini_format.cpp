/*
 * Turns a ChatRequest into a Gemini generateContent request and reads Gemini's replies, stream
 * events and error bodies back into the shared reply, update and failure kinds. read_answer holds
 * the shape checks common to a whole reply and a stream event, so read_reply and read_stream_event
 * differ only in how they finish: a reply must have candidates or a block, while in a stream any
 * finish reason ends it. Error bodies become ErrorHints and go through classify_failure. The
 * provider's message text is only matched against phrases and never copied out. No state survives
 * between calls.
 */
#include "ai/gemini_format.hpp"

#include "ai/wire_json.hpp"
#include "util/text.hpp"

namespace tully::ai::gemini_format {
namespace {

using wire::json;
using wire::member;

// Finish reasons that mean the provider's filters withheld the answer.
bool blocked_reason(std::string_view reason) {
  // An empty reason, as on a candidate still being streamed, is not a block.
  return reason == "SAFETY" || reason == "PROHIBITED_CONTENT" || reason == "BLOCKLIST" || reason == "SPII" ||
         reason == "RECITATION" || reason == "IMAGE_SAFETY";
}

// Builds one path segment from the model name. After a leading "models/" is dropped, every byte
// outside A–Z, a–z, 0–9, '-', '.', '_' and '~' becomes %XX in upper-case hex. So "models/tuned/x
// y" gives "tuned%2Fx%20y", and a slash can never add a path level.
std::string path_segment(std::string_view model) {
  if (model.rfind("models/", 0) == 0) model.remove_prefix(7);  // the model list names them "models/…"
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  // Reading each byte as unsigned char keeps bytes above 0x7F positive, so c >> 4 stays within
  // 0..15; a UTF-8 'é' (0xC3 0xA9) becomes %C3%A9.
  for (unsigned char c : model) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return encoded;
}

// A missing or null usageMetadata succeeds and leaves out untouched. A non-object, or a count that
// read_count rejects, makes the whole answer unreadable.
bool read_usage(const json* usage, TokenUsage& out) {
  if (!usage || usage->is_null()) return true;
  if (!usage->is_object()) return false;
  std::optional<long long> candidates, thoughts;
  if (!wire::read_count(member(usage, "promptTokenCount"), out.input_tokens) ||
      !wire::read_count(member(usage, "candidatesTokenCount"), candidates) ||
      !wire::read_count(member(usage, "thoughtsTokenCount"), thoughts)) {
    return false;
  }
  // Thinking is billed as output; a reply of no text at all leaves candidatesTokenCount out.
  if (candidates || thoughts) out.output_tokens = candidates.value_or(0) + thoughts.value_or(0);
  return true;
}

struct Answer {
  bool readable = true;
  bool blocked = false;
  std::string text;
  std::string finish_reason;
  TokenUsage usage;
};

// The shape shared by the whole reply and each stream event.
Answer read_answer(const json& document) {
  Answer answer;
  // A document that is not an object is unreadable, and so is malformed usage. Usage is read
  // before anything else, so a blocked prompt or an event without candidates still reports its
  // tokens.
  if (!document.is_object() || !read_usage(member(document, "usageMetadata"), answer.usage)) {
    answer.readable = false;
    return answer;
  }
  const json* feedback = member(document, "promptFeedback");
  // A prompt blocked outright has a blockReason instead of candidates; any string there sets
  // blocked and stops with empty text.
  if (wire::text(member(feedback, "blockReason"))) {
    answer.blocked = true;
    return answer;
  }
  const json* candidates = member(document, "candidates");
  // Missing or null candidates are a valid empty answer here; read_reply decides whether that is
  // acceptable for a whole reply.
  if (!candidates || candidates->is_null()) return answer;
  if (!candidates->is_array()) {
    answer.readable = false;
    return answer;
  }
  if (candidates->empty()) return answer;
  const json& candidate = (*candidates)[0];
  const json* reason = member(candidate, "finishReason");
  const json* content = member(candidate, "content");
  const json* parts = member(content, "parts");
  // Each field that is present must have its expected type, and one wrong type makes the whole
  // answer unreadable rather than being skipped. Absent content or parts is allowed, as in an
  // event that only carries a finish reason.
  if (!candidate.is_object() || (reason && !reason->is_string()) || (content && !content->is_object()) ||
      (parts && !parts->is_array())) {
    answer.readable = false;
    return answer;
  }
  answer.finish_reason = wire::text(reason).value_or("");
  // blocked comes only from the finish reason here, so any text gathered below is kept alongside
  // it.
  answer.blocked = blocked_reason(answer.finish_reason);
  if (!parts) return answer;
  for (const auto& part : *parts) {
    const json* text = member(part, "text");
    if (!part.is_object() || (text && !text->is_string())) {
      answer.readable = false;
      return answer;
    }
    const json* thought = member(part, "thought");
    if (thought && thought->is_boolean() && thought->get<bool>()) continue;  // a thinking summary, not the answer
    // Parts without text add nothing, and the rest are joined with no separator: "Hel" and "lo"
    // give "Hello".
    answer.text += wire::text(text).value_or("");
  }
  return answer;
}

}  // namespace

std::optional<WireRequest> build_request(const ChatRequest& request, std::string_view key, bool stream) {
  // No request is built without a usable x-goog-api-key header.
  if (key.empty() || !header_safe(key)) return std::nullopt;
  json contents = json::array();
  // Every role other than assistant is sent as user, since Gemini knows only user and model.
  for (const auto& turn : wire::alternating_turns(request.messages)) {
    contents.push_back({{"role", turn.role == Role::assistant ? "model" : "user"},
                        {"parts", json::array({{{"text", turn.text}}})}});
  }
  json body = {{"contents", std::move(contents)}};
  if (std::string system = wire::system_text(request.messages); !system.empty()) {
    body["systemInstruction"] = {{"parts", json::array({{{"text", system}}})}};
  }
  json config = json::object();
  if (request.options.max_output_tokens) config["maxOutputTokens"] = *request.options.max_output_tokens;
  if (request.options.temperature) config["temperature"] = *request.options.temperature;
  if (request.options.json_object) config["responseMimeType"] = "application/json";
  // generationConfig is sent only when at least one option is set.
  if (!config.empty()) body["generationConfig"] = std::move(config);

  WireRequest wire_request;
  wire_request.path = "/models/" + path_segment(request.model) +
                      (stream ? ":streamGenerateContent?alt=sse" : ":generateContent");
  wire_request.headers.emplace_back("Content-Type", "application/json");
  if (stream) wire_request.headers.emplace_back("Accept", "text/event-stream");
  wire_request.headers.emplace_back("x-goog-api-key", std::string(key));
  // error_handler_t::replace turns invalid UTF-8 in the messages into U+FFFD instead of throwing,
  // so a bad byte in user text cannot abort the build.
  wire_request.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  return wire_request;
}

ReplyRead read_reply(std::string_view body) {
  ReplyRead result;
  json document = wire::parse(body);
  Answer answer = read_answer(document);
  // A whole reply must name candidates unless promptFeedback blocked it; an object with neither,
  // such as an error body, is bad_response.
  if (!answer.readable || (!member(document, "candidates") && !answer.blocked)) {
    result.failure = FailureKind::bad_response;
    return result;
  }
  // The reply is filled even when a failure follows, so usage and finish reason stay available;
  // MAX_TOKENS marks it cut off.
  result.reply = {answer.text, answer.usage, answer.finish_reason, answer.finish_reason == "MAX_TOKENS"};
  if (answer.blocked) {
    result.failure = FailureKind::blocked;
  } else if (is_blank(answer.text)) {
    result.failure = FailureKind::empty_reply;
  }
  return result;
}

StreamUpdate read_stream_event(const SseEvent& event) {
  StreamUpdate update;
  json document = wire::parse(event.data);
  // An error object inside the stream has no HTTP status, so read_error gets status 0.
  if (member(document, "error")) {
    update.failure = read_error(0, event.data);
    return update;
  }
  Answer answer = read_answer(document);
  if (!answer.readable) {
    update.failure = FailureKind::bad_response;
    return update;
  }
  update.delta = std::move(answer.text);
  update.usage = answer.usage;
  update.finish_reason = answer.finish_reason;
  update.cut_off = answer.finish_reason == "MAX_TOKENS";
  // Gemini sends no end marker, so the first event with any finish reason ends the stream;
  // MAX_TOKENS also sets cut_off.
  update.end = !answer.finish_reason.empty();
  // Unlike read_reply, a blank delta is not empty_reply, because one event holds only part of the
  // answer.
  if (answer.blocked) update.failure = FailureKind::blocked;
  return update;
}

FailureKind read_error(long status, std::string_view body) {
  // {"error": {"code", "message", "status", "details": [{"reason": "API_KEY_INVALID", …}]}}
  json document = wire::parse(body);
  const json* error = member(document, "error");
  std::string message = wire::text(member(error, "message")).value_or("");
  std::string state = wire::text(member(error, "status")).value_or("");
  ErrorHints hints;
  if (const json* details = member(error, "details"); details && details->is_array()) {
    for (const auto& detail : *details) {
      hints.key_invalid = hints.key_invalid || wire::text(member(detail, "reason")) == "API_KEY_INVALID";
    }
  }
  hints.key_invalid = hints.key_invalid || wire::mentions(message, {"api key not valid"});
  hints.context_too_long =
      wire::mentions(message, {"exceeds the maximum number of tokens", "input token count", "too many tokens"});
  // NOT_FOUND alone could name another resource, so the message must also mention a model.
  hints.unknown_model = state == "NOT_FOUND" && wire::mentions(message, {"model"});
  // RESOURCE_EXHAUSTED is read as a rate limit, not as a spent quota.
  hints.rate_limited = state == "RESOURCE_EXHAUSTED";
  hints.overloaded = state == "UNAVAILABLE" || state == "INTERNAL";
  return classify_failure(status, hints);
}

}  // namespace tully::ai::gemini_format
