// Readers for provider JSON that never throw: every member is looked up with its type checked, because a provider
// answer is untrusted (wrong types, missing members and huge numbers must end as bad_response, not as an exception).
// Also the message shaping the formats share. Used only by the wire formats.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/wire.hpp"

namespace tully::ai::wire {

using json = nlohmann::json;

// The parsed document, or a discarded value when the text is not JSON, not valid UTF-8 or nested deeper than 64.
json parse(std::string_view text);

// The member when `value` is an object that has it, else nullptr.
const json* member(const json& value, std::string_view name);
const json* member(const json* value, std::string_view name);

// The text of a string member, else nothing.
std::optional<std::string> text(const json* value);

// A token count: absent or null leaves `out` unset and is fine; a whole number from 0 to 10^12 is taken; anything
// else (a text, a fraction, a negative or absurd number) returns false.
bool read_count(const json* value, std::optional<long long>& out);

std::string_view role_name(Role role);  // "system", "user", "assistant"

// The system messages joined with a blank line (empty when there are none).
std::string system_text(const std::vector<ChatMessage>& messages);
// The user and assistant messages with consecutive messages of one role merged (blank line between), for the
// formats whose providers want the roles to alternate.
std::vector<ChatMessage> alternating_turns(const std::vector<ChatMessage>& messages);

// Lower-cased `text` contains any of `needles` (given in lower case).
bool mentions(std::string_view text, std::initializer_list<std::string_view> needles);

}  // namespace tully::ai::wire
