// File names for downloads. A name goes into a Content-Disposition header as it is, so it is plain ASCII that needs
// no quoting or percent-encoding (the client shows filename* undecoded, so that form is never used).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tully::exporter {

// The text folded to ASCII letters and digits joined by single hyphens (accents folded: "Ñúñez" → "Nunez"; spaces,
// hyphens, underscores and dots become one hyphen; other characters are dropped), at most `max_length` characters,
// without a hyphen at either end. Empty when nothing usable is left.
std::string ascii_slug(std::string_view text, std::size_t max_length = 80);

}  // namespace tully::exporter
