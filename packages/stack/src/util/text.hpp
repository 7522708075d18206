// Text helpers shared by every layer: trimming, ASCII case folding and UTF-8 checks. Whitespace here is ASCII
// whitespace (space, tab, CR, LF, FF, VT); case folding touches ASCII letters only, so UTF-8 text passes unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tully {

bool is_space(char c);
std::string trim(std::string_view text);
bool is_blank(std::string_view text);  // empty or only whitespace

std::string to_lower_ascii(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);
// Code points, not bytes, so limits read as the user sees characters (for valid UTF-8).
std::size_t utf8_length(std::string_view text);

}  // namespace tully
