// Build-time helpers for the content policy: the inline scripts of an HTML document and their hash sources.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tully {

// Bodies of every non-empty <script> element without a src attribute, of any type, in document order.
std::vector<std::string> inline_scripts(std::string_view html);

// "'sha256-" + Base64(SHA-256(text)) + "'", as a CSP hash source.
std::string csp_sha256_source(std::string_view text);

std::string sha256_hex(std::string_view text);

}  // namespace tully
