// A letter's two shapes: the content map (section name → text) the store keeps, and the plain text the editor
// shows. The rules are the client's, character for character, so a letter read, edited and saved comes back as it
// was; one table of cases (tests/fixtures/cover-letters/letter_text_cases.json) is run by both test suites.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tully::domain {

// The sections that lead a letter, in reading order; any other section follows them in the map's own order.
inline constexpr std::string_view kLeadingSections[] = {"opening", "introduction", "body",
                                                        "closing", "conclusion",   "signature"};

// Trims what JavaScript's String.prototype.trim trims: ASCII and Unicode spaces, line terminators and U+FEFF.
std::string trim_like_client(std::string_view text);

// Section → text: the leading sections in their order, then the other string members in map order; each trimmed,
// empty ones dropped, joined by one blank line. Members that are not strings are ignored.
std::string letter_text(const nlohmann::ordered_json& content);

// The trimmed text split on runs of two or more line breaks (LF or CR LF), each piece trimmed, empty ones dropped.
std::vector<std::string> letter_paragraphs(std::string_view text);

// Text → sections: {} for empty text; one paragraph {body}; two {introduction, body}; three or more
// {introduction, body (the middle paragraphs joined by a blank line), conclusion}.
nlohmann::ordered_json letter_sections(std::string_view text);

}  // namespace tully::domain
