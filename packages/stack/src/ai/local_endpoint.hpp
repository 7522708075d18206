// The rule for the local model endpoint: an OpenAI-compatible server on this machine only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tully::ai {

inline constexpr std::string_view kDefaultLocalEndpoint = "http://localhost:11434/v1";

// Trims, drops trailing slashes, maps the bare default port address to the /v1 endpoint and
// accepts only http(s) URLs without user name or password on localhost, 127.0.0.1 or [::1].
// Returns the canonical URL, or nothing when the text is blank or breaks the rule.
std::optional<std::string> normalize_local_endpoint(std::string_view text);

}  // namespace tully::ai
