// UTF-8 checks shared by the host's modules: environment values, the manifest file, request paths.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tully {

// Length of the well-formed UTF-8 sequence at the start of text (1–4), or 0 when it is not one: overlong forms,
// surrogates, values past U+10FFFF and truncated sequences are not UTF-8. 0 for an empty text.
std::size_t utf8_sequence_length(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Each ill-formed sequence becomes one U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes);

}  // namespace tully
