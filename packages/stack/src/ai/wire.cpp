/*
 * Helpers the provider wire formats share for reading untrusted JSON and shaping chat messages,
 * with no I/O. parse first runs a cheap bracket count over the raw text and only then hands it to
 * nlohmann's non-throwing parser, so a body that is too deep and one that is malformed both come
 * back as a discarded value. The member, text and count readers check each value's type before
 * reading it, and the message helpers only filter, merge and join the caller's messages.
 */
#include "ai/wire.hpp"

#include "ai/wire_json.hpp"
#include "util/text.hpp"

namespace tully::ai {

// Rejects every control byte, the space (0x20), DEL (0x7F) and every byte of a multi-byte UTF-8
// sequence, so "a b" fails while "abc-123" passes.
bool header_safe(std::string_view value) {
  for (unsigned char c : value) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

namespace wire {

namespace {

// Deeper than any provider answer: past it a document is refused before it is built, so that a body of brackets
// cannot make us allocate a tree of millions of levels.
constexpr int kMaxDepth = 64;

bool nesting_within_limit(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  // Brackets inside strings do not count, and a backslash escapes the next character so an escaped
  // quote does not end the string; a body of 65 opening brackets is refused at the 65th, before
  // any tree is built.
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace

json parse(std::string_view text) {
  if (!nesting_within_limit(text)) return json(json::value_t::discarded);
  return json::parse(text.begin(), text.end(), nullptr, false);
}

const json* member(const json& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(name);
  return found == value.end() ? nullptr : &*found;
}

const json* member(const json* value, std::string_view name) { return value ? member(*value, name) : nullptr; }

std::optional<std::string> text(const json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

bool read_count(const json* value, std::optional<long long>& out) {
  constexpr long long kMaxCount = 1'000'000'000'000LL;
  if (!value || value->is_null()) return true;
  // Parsed non-negative integers are held as unsigned, so this branch comes first and the signed
  // one mostly meets negatives; a fraction such as 3.0 is a float, takes neither branch and
  // returns false.
  if (value->is_number_unsigned()) {
    auto count = value->get<unsigned long long>();
    if (count > static_cast<unsigned long long>(kMaxCount)) return false;
    out = static_cast<long long>(count);
    return true;
  }
  if (value->is_number_integer()) {
    auto count = value->get<long long>();
    if (count < 0 || count > kMaxCount) return false;
    out = count;
    return true;
  }
  return false;
}

std::string_view role_name(Role role) {
  switch (role) {
    case Role::system:
      return "system";
    case Role::user:
      return "user";
    case Role::assistant:
      return "assistant";
  }
  return "user";
}

std::string system_text(const std::vector<ChatMessage>& messages) {
  std::string joined;
  for (const auto& message : messages) {
    if (message.role != Role::system) continue;
    if (!joined.empty()) joined += "\n\n";
    joined += message.text;
  }
  return joined;
}

std::vector<ChatMessage> alternating_turns(const std::vector<ChatMessage>& messages) {
  std::vector<ChatMessage> turns;
  for (const auto& message : messages) {
    // System messages are skipped before the role comparison, so user "a", then a system message,
    // then user "b" still merge into one user turn "a\n\nb".
    if (message.role == Role::system) continue;
    if (!turns.empty() && turns.back().role == message.role) {
      turns.back().text += "\n\n" + message.text;
    } else {
      turns.push_back(message);
    }
  }
  return turns;
}

bool mentions(std::string_view text, std::initializer_list<std::string_view> needles) {
  std::string lower = to_lower_ascii(text);
  for (auto needle : needles) {
    if (lower.find(needle) != std::string::npos) return true;
  }
  return false;
}

}  // namespace wire
}  // namespace tully::ai
