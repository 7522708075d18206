// Percent-decoding and query-string parsing for untrusted request targets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/message.hpp"

namespace tully::http {

// Decodes %XX escapes (and '+' as a space when plus_is_space). Returns nothing on a malformed escape.
std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space = false);

// Splits "a=1&b=x%20y&a=2" into ordered pairs. Returns nothing when an escape is malformed.
std::optional<QueryParams> parse_query(std::string_view query);

// Splits a request target into path and query (the part after the first '?').
std::pair<std::string_view, std::string_view> split_target(std::string_view target);

}  // namespace tully::http
