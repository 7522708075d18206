/*
 * Builds the JSON frames of a run's event log and the cleaned result and error objects they carry.
 * Every text goes through valid_utf8 and then trim and cut inside clean_text, so a frame holds
 * valid UTF-8 within its limits. Lists taken from an executor keep only well-formed entries, at
 * most kListLimit each. Each frame starts from base_frame, which sets the protocol version, run
 * id, sequence, timestamp and event type; the caller supplies the sequence and the timestamp.
 */
#include "domain/runs/run_events.hpp"

#include <array>

#include "util/text.hpp"

namespace tully::runs {
namespace {

// The nine accepted run error codes. is_run_error_code scans them linearly, and run_error_code
// maps any other code to UNKNOWN_ERROR.
constexpr std::array<std::string_view, 9> kErrorCodes = {
    "AUTOMATION_RUNTIME_ERROR", "AUTOMATION_TIMEOUT",        "AUTOMATION_CANCELLED",
    "SCRIPT_PROTOCOL_ERROR",    "SCRIPT_OUTPUT_INVALID",     "OUTPUT_PERSISTENCE_ERROR",
    "OUTPUT_VALIDATION_ERROR",  "NETWORK_ERROR",             "UNKNOWN_ERROR"};

// These limits count code points, not bytes, the way cut counts them.
constexpr std::size_t kActionChars = 200, kMessageChars = 2000, kPathChars = 2000, kIdChars = 120;
constexpr std::size_t kListLimit = 500;  // steps, screenshots and artifacts kept in one result

// Replaces bytes that are not UTF-8, so a frame can always be written.
std::string valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  // The nlohmann replace handler swaps each invalid byte sequence for U+FFFD while dumping, and
  // parsing that JSON string back yields the repaired text.
  return Json::parse(Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace)).get<std::string>();
}

// Cuts after max_chars code points, never inside one.
std::string cut(std::string text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes (10xxxxxx) belong to the previous code point and are not counted, so a
    // cut always lands on a lead byte.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // Cuts at the lead byte of code point max_chars + 1. With max_chars 2, "héllo" counts h and é,
    // skips é's second byte, and at l returns "hé". Shorter texts come back whole.
    if (chars++ == max_chars) return text.substr(0, i);
  }
  return text;
}

Json base_frame(std::string_view run_id, std::int64_t sequence, std::string_view timestamp, std::string_view type) {
  return {{"protocolVersion", kProtocolVersion},
          {"runId", run_id},
          {"sequence", sequence},
          {"timestamp", timestamp},
          {"eventType", type}};
}

const std::string* text_of(const Json& record, const char* key) {
  auto it = record.find(key);
  // Null when the member is missing or is not a string, so callers treat a wrong type the same as
  // absence.
  return it != record.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

Json clean_steps(const Json& steps) {
  Json out = Json::array();
  if (!steps.is_array()) return out;
  for (const auto& step : steps) {
    // Non-objects are dropped, and once kListLimit entries are kept every later entry is skipped.
    if (!step.is_object() || out.size() == kListLimit) continue;
    const auto* action = text_of(step, "action");
    const auto* status = text_of(step, "status");
    auto clean_action = action ? clean_text(*action, kActionChars) : std::nullopt;
    // A step needs a non-blank action and a status of ok, error or skipped, or it is dropped. A
    // blank message only leaves that member out.
    if (!clean_action || !status || (*status != "ok" && *status != "error" && *status != "skipped")) continue;
    Json entry = {{"action", *clean_action}, {"status", *status}};
    if (const auto* message = text_of(step, "message"))
      if (auto text = clean_text(*message, kMessageChars)) entry["message"] = *text;
    out.push_back(std::move(entry));
  }
  return out;
}

Json clean_screenshots(const Json& names) {
  Json out = Json::array();
  if (!names.is_array()) return out;
  for (const auto& name : names)
    if (name.is_string() && out.size() < kListLimit)
      if (auto text = clean_text(name.get<std::string>(), kPathChars)) out.push_back(*text);
  return out;
}

Json clean_artifacts(const Json& artifacts) {
  Json out = Json::array();
  if (!artifacts.is_array()) return out;
  for (const auto& artifact : artifacts) {
    if (!artifact.is_object() || out.size() == kListLimit) continue;
    const auto* id = text_of(artifact, "id");
    const auto* kind = text_of(artifact, "kind");
    const auto* path = text_of(artifact, "path");
    auto clean_id = id ? clean_text(*id, kIdChars) : std::nullopt;
    auto clean_path = path ? clean_text(*path, kPathChars) : std::nullopt;
    // An artifact needs a non-blank id and path and one of the four kinds. A label and a mimeType
    // are added only when they are not blank.
    if (!clean_id || !clean_path || !kind ||
        (*kind != "screenshot" && *kind != "trace" && *kind != "document" && *kind != "log"))
      continue;
    Json entry = {{"id", *clean_id}, {"kind", *kind}, {"path", *clean_path}};
    if (const auto* label = text_of(artifact, "label"))
      if (auto text = clean_text(*label, kActionChars)) entry["label"] = *text;
    if (const auto* mime = text_of(artifact, "mimeType"))
      if (auto text = clean_text(*mime, kIdChars)) entry["mimeType"] = *text;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

bool is_run_error_code(std::string_view code) {
  for (auto known : kErrorCodes)
    if (known == code) return true;
  return false;
}

std::string run_error_code(std::string_view code) {
  return is_run_error_code(code) ? std::string(code) : std::string("UNKNOWN_ERROR");
}

std::optional<std::string> clean_text(std::string_view text, std::size_t max_chars) {
  // Trimming comes before cutting, so the limit counts only the kept text, and whitespace-only
  // input gives nothing.
  auto trimmed = trim(valid_utf8(text));
  if (trimmed.empty()) return std::nullopt;
  return cut(std::move(trimmed), max_chars);
}

Json progress_frame(std::string_view run_id, std::int64_t sequence, std::string_view timestamp, std::string_view action,
                    std::string_view status, std::string_view message, std::optional<int> step,
                    std::optional<int> total_steps) {
  Json frame = base_frame(run_id, sequence, timestamp, "progress");
  // A blank or missing action falls back to "progress". The status is written as given, without a
  // check.
  frame["action"] = clean_text(action, kActionChars).value_or("progress");
  frame["status"] = status;
  if (auto text = clean_text(message, kMessageChars)) frame["message"] = *text;
  // A negative step is left out, and so is a total below one, rather than written.
  if (step && *step >= 0) frame["step"] = *step;
  if (total_steps && *total_steps >= 1) frame["totalSteps"] = *total_steps;
  return frame;
}

Json clean_result(const Json& result) {
  const Json empty = Json::object();
  // A non-object result is read as an empty object, which gives success false, error null and
  // empty lists.
  const Json& given = result.is_object() ? result : empty;
  Json error = nullptr;
  if (const auto* text = text_of(given, "error"))
    if (auto clean = clean_text(*text, kMessageChars)) error = *clean;
  auto success = given.find("success");
  // Only a boolean true counts as success. A string "true" or the number 1 reads as false.
  return {{"success", success != given.end() && success->is_boolean() && success->get<bool>()},
          {"error", error},
          {"screenshots", clean_screenshots(given.value("screenshots", Json::array()))},
          {"artifacts", clean_artifacts(given.value("artifacts", Json::array()))},
          {"steps", clean_steps(given.value("steps", Json::array()))}};
}

Json result_frame(std::string_view run_id, std::int64_t sequence, std::string_view timestamp, const Json& result) {
  Json frame = base_frame(run_id, sequence, timestamp, "result");
  frame["result"] = clean_result(result);
  return frame;
}

Json run_error(std::string_view code, std::string_view message, const Json& details, std::string_view source) {
  // The message is not trimmed by the client's schema, only its length is checked.
  std::string text = cut(valid_utf8(message), kMessageChars);
  // A message that is blank after repair and cutting is replaced by the default text.
  if (is_blank(text)) text = "The run failed.";
  Json error = {{"code", run_error_code(code)}, {"message", text}};
  // Details are kept only as a non-empty object; anything else is left out.
  if (details.is_object() && !details.empty()) error["details"] = details;
  if (auto clean = clean_text(source, kActionChars)) error["source"] = *clean;
  return error;
}

Json error_frame(std::string_view run_id, std::int64_t sequence, std::string_view timestamp, const Json& error) {
  Json frame = base_frame(run_id, sequence, timestamp, "error");
  frame["error"] = error;
  return frame;
}

// A compact dump (indent -1) with ensure_ascii off, so non-ASCII text stays raw UTF-8 and invalid
// bytes are replaced instead of throwing.
std::string dump_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace tully::runs
