/*
 * Checks one runner output line in stages: a strict JSON parse with a depth limit, the object
 * shape, a string `type`, then per-type member rules. Parse, shape and unknown-type failures
 * become protocol faults that quote a sanitised excerpt of the line. Member rule breaches are
 * thrown as the local Invalid and turned into field faults. A passing line becomes a RunnerMessage
 * that owns the parsed body and carries its line number.
 */
#include "automation/runner_messages.hpp"

#include <array>
#include <regex>

#include "http/json_reader.hpp"
#include "util/text.hpp"

namespace tully::automation {
namespace {

// Carries a rule breach up from the nested checks. check_posting catches it to add a prefix, and
// check_runner_line turns it into a field fault.
struct Invalid {
  std::string what;
};

// Text members: {name, min, max} in code points.
void check_text(const Json& body, const char* name, std::size_t min, std::size_t max, bool required) {
  auto member = body.find(name);
  if (member == body.end() || member->is_null()) {
    if (required) throw Invalid{std::string(name) + " is missing"};
    return;
  }
  if (!member->is_string()) throw Invalid{std::string(name) + " must be text"};
  auto length = utf8_length(member->get_ref<const std::string&>());
  if (length < min || length > max)
    throw Invalid{std::string(name) + " must be text of " + std::to_string(min) + " to " + std::to_string(max) +
                  " characters"};
}

// Rejects a non-integer number such as 2.5 as well as any value below `min`. For totalSteps, whose
// minimum is 1, this turns 0 away.
void check_count(const Json& body, const char* name, long long min, bool required) {
  auto member = body.find(name);
  if (member == body.end() || member->is_null()) {
    if (required) throw Invalid{std::string(name) + " is missing"};
    return;
  }
  if (!member->is_number_integer() || member->get<long long>() < min)
    throw Invalid{std::string(name) + " must be a whole number of at least " + std::to_string(min)};
}

// Unlike text and counts, a flag is always required: absent, null or non-boolean all fail.
void check_flag(const Json& body, const char* name) {
  auto member = body.find(name);
  if (member == body.end() || !member->is_boolean()) throw Invalid{std::string(name) + " must be true or false"};
}

// The same limits the runner's writer clips to (lib/protocol.mjs).
void check_posting(const Json& body) {
  auto posting = body.find("posting");
  if (posting == body.end() || !posting->is_object()) throw Invalid{"posting must be an object"};
  // Every posting text is optional and has no minimum; only the maximum in code points is
  // enforced.
  static constexpr std::array<std::pair<const char*, std::size_t>, 11> kTexts{{
      {"externalId", 200}, {"title", 500}, {"company", 300}, {"location", 300}, {"url", 2048},
      {"applyUrl", 2048}, {"descriptionHtml", 100'000}, {"postedAt", 100}, {"workplaceType", 100},
      {"commitment", 100}, {"salaryText", 300},
  }};
  try {
    for (const auto& [name, max] : kTexts) check_text(*posting, name, 0, max, false);
    if (auto departments = posting->find("departments");
        departments != posting->end() && !departments->is_null()) {
      // When present, departments is at most 50 strings of at most 200 code points each.
      if (!departments->is_array() || departments->size() > 50)
        throw Invalid{"departments must be a list of at most 50 texts"};
      for (const auto& department : *departments)
        if (!department.is_string() || utf8_length(department.get_ref<const std::string&>()) > 200)
          throw Invalid{"departments must hold texts of at most 200 characters"};
    }
    if (auto org = posting->find("hiringOrganization"); org != posting->end() && !org->is_null()) {
      if (!org->is_object()) throw Invalid{"hiringOrganization must be an object"};
      // When a hiring organisation is given, its name must be non-empty.
      check_text(*org, "name", 1, 300, true);
      check_text(*org, "website", 0, 2048, false);
      check_text(*org, "logo", 0, 2048, false);
    }
  } catch (const Invalid& invalid) {
    // Adds one prefix so breaches inside the posting read clearly, for example "posting.title must
    // be text of 0 to 500 characters".
    throw Invalid{"posting." + invalid.what};
  }
}

// Throws Invalid for a known type whose members break the table; returns false for an unknown type.
bool check_members(const std::string& type, const Json& body) {
  // browser_ready has no members to check but is still a known type. Falling through every branch
  // is the only way to return false.
  if (type == "browser_ready") {
  } else if (type == "progress") {
    check_text(body, "action", 1, 200, true);
    check_text(body, "message", 0, 2000, false);
    check_count(body, "step", 0, false);
    check_count(body, "totalSteps", 1, false);
  } else if (type == "step") {
    check_text(body, "action", 1, 200, true);
    auto status = body.find("status");
    if (status == body.end() || !status->is_string() ||
        (*status != "ok" && *status != "error" && *status != "skipped"))
      throw Invalid{"status must be ok, error or skipped"};
    check_text(body, "message", 0, 2000, false);
  } else if (type == "listing") {
    check_text(body, "key", 1, 200, true);
    check_posting(body);
  } else if (type == "list_done") {
    check_text(body, "key", 1, 200, true);
    check_flag(body, "complete");
    check_count(body, "pages", 0, true);
  } else if (type == "studio_visited") {
    check_text(body, "studioId", 1, 200, true);
  } else if (type == "screenshot") {
    check_text(body, "file", 1, 64, true);
    check_text(body, "label", 0, 200, false);
  } else if (type == "warning") {
    check_text(body, "message", 1, 2000, true);
  } else if (type == "error") {
    check_text(body, "message", 1, 2000, true);
    check_text(body, "url", 0, 2048, false);
  } else if (type == "result") {
    check_flag(body, "success");
    check_text(body, "error", 0, 2000, false);
    // data may be absent or null; otherwise only an object passes.
    if (auto data = body.find("data"); data != body.end() && !data->is_null() && !data->is_object())
      throw Invalid{"data must be an object"};
  } else {
    return false;
  }
  return true;
}

std::string line_label(std::size_t line_number) { return "Runner output line " + std::to_string(line_number); }

// Protocol faults name the line and quote its sanitised excerpt. Field faults are built in
// check_runner_line and name the message type instead.
MessageFault protocol_fault(std::size_t line_number, std::string rule, const std::string& what,
                            std::string_view line) {
  return {true, std::move(rule), line_label(line_number) + " " + what + ": \"" + sanitised_excerpt(line) + "\"."};
}

}  // namespace

std::string sanitised_excerpt(std::string_view text, std::size_t max_chars) {
  std::string out;
  // Each byte is mapped on its own, so a multi-byte UTF-8 character becomes several '?'. Double
  // quotes become single quotes so the excerpt can sit inside the message's own quotes.
  for (char c : text.substr(0, max_chars)) out += (c >= 0x20 && c < 0x7f && c != '"') ? c : (c == '"' ? '\'' : '?');
  // Nothing shaped like a key leaves through a message: access keys, provider keys, bearer tokens.
  static const std::regex kSecret(R"((tully_|sk-|Bearer\s+)[A-Za-z0-9_\-.]{8,})", std::regex::icase);
  // $1 keeps the matched prefix, and the rest of the match becomes an ellipsis.
  out = std::regex_replace(out, kSecret, "$1…");
  // The cut is judged on the input's byte length, not the output's, because masking can shorten
  // the text.
  if (text.size() > max_chars) out += "…";
  return out;
}

std::variant<RunnerMessage, MessageFault> check_runner_line(std::string_view line, std::size_t line_number) {
  // The depth limit is handed to the reader, so a line nested more deeply is reported through the
  // not_json path along with any other parse error.
  auto parsed = http::read_json(line, kRunnerJsonDepth);
  if (auto* error = std::get_if<http::JsonReadError>(&parsed))
    return protocol_fault(line_number, "not_json", "is not JSON (" + error->message + ")", line);
  auto& body = std::get<Json>(parsed);
  if (!body.is_object()) return protocol_fault(line_number, "not_object", "is not a message object", line);
  auto type = body.find("type");
  if (type == body.end() || !type->is_string())
    return protocol_fault(line_number, "no_type", "has no message type", line);
  std::string type_name = type->get<std::string>();
  try {
    // A false return means an unknown type, whose name is quoted to at most 40 characters. A
    // thrown Invalid means a known type with a bad member.
    if (!check_members(type_name, body))
      return protocol_fault(line_number, "unknown_type",
                            "has an unknown message type '" + sanitised_excerpt(type_name, 40) + "'", line);
  } catch (const Invalid& invalid) {
    // protocol false marks the output as invalid rather than a protocol error. The rule is always
    // "field".
    return MessageFault{false, "field", line_label(line_number) + " (" + type_name + "): " + invalid.what + "."};
  }
  // The whole parsed body moves into the message, unknown members included.
  return RunnerMessage{std::move(type_name), std::move(body), line_number};
}

}  // namespace tully::automation
