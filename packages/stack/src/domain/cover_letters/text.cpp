/*
 * Converts a letter between its content map and its plain text, using the client's trimming and
 * splitting rules. The UTF-8 helpers walk bytes by hand: decode_at reads one code point forward,
 * start_before finds where the code point before an end starts, and trim_like_client uses both to
 * strip JavaScript whitespace from each side. letter_text flattens a map into text joined by blank
 * lines. letter_paragraphs splits text on runs of two or more line breaks, and letter_sections
 * maps the paragraph count onto named sections.
 */
#include "domain/cover_letters/text.hpp"

#include <algorithm>
#include <cstdint>

namespace tully::domain {

using nlohmann::ordered_json;

namespace {

bool is_js_whitespace(std::uint32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680: case 0x2028:
    case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      // Besides the listed cases, U+2000 through U+200A count as whitespace.
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The code point starting at `at` and its length in bytes; a stray byte reads as itself (never whitespace).
std::pair<std::uint32_t, std::size_t> decode_at(std::string_view s, std::size_t at) {
  const auto b0 = static_cast<unsigned char>(s[at]);
  // The lead byte sets the length: below 0x80 one byte, 0xC0–0xDF two, 0xE0–0xEF three, 0xF0 and
  // above four. A lone continuation byte (0x80–0xBF) counts as one byte.
  std::size_t length = b0 < 0x80 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 1;
  // A sequence cut off by the end of the string reads as U+FFFD with length 1, so trimming stops
  // there.
  if (at + length > s.size()) return {0xFFFD, 1};
  std::uint32_t c = length == 1 ? b0 : length == 2 ? b0 & 0x1F : length == 3 ? b0 & 0x0F : b0 & 0x07;
  // For "\xC2\xA0": 0xC2 & 0x1F = 0x02, then (0x02 << 6) | (0xA0 & 0x3F) = 0xA0, a no-break space,
  // which is trimmed.
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(s[at + i]) & 0x3F);
  return {c, length};
}

// The byte where the code point ending just before `end` starts.
std::size_t start_before(std::string_view s, std::size_t end) {
  std::size_t at = end - 1;
  while (at > 0 && end - at < 4 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
  return at;
}

// The length of the run of line breaks (LF or CR LF) starting at `at`, in breaks and in bytes.
std::pair<int, std::size_t> line_break_run(std::string_view s, std::size_t at) {
  int breaks = 0;
  std::size_t i = at;
  while (i < s.size()) {
    if (s[i] == '\n') {
      i += 1;
    } else if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      i += 2;
    } else {
      break;
    }
    ++breaks;
  }
  // For example "\n\r\n" starting at `at` gives {2, 3}.
  return {breaks, i - at};
}

std::string join_with_blank_lines(const std::vector<std::string>& pieces) {
  std::string out;
  for (const auto& piece : pieces) {
    // The separator goes only between pieces, never before the first.
    if (!out.empty()) out += "\n\n";
    out += piece;
  }
  return out;
}

}  // namespace

std::string trim_like_client(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end) {
    auto [c, length] = decode_at(text, begin);
    if (!is_js_whitespace(c)) break;
    begin += length;
  }
  // The backward pass stops at `begin`, so text that is all whitespace gives "".
  while (end > begin) {
    const std::size_t at = start_before(text, end);
    if (!is_js_whitespace(decode_at(text, at).first)) break;
    end = at;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string letter_text(const ordered_json& content) {
  if (!content.is_object()) return "";
  std::vector<std::string> pieces;
  auto add = [&](const ordered_json& value) {
    if (!value.is_string()) return;
    std::string piece = trim_like_client(value.get_ref<const std::string&>());
    if (!piece.empty()) pieces.push_back(std::move(piece));
  };
  // Leading sections come first, in table order, whatever their place in the map.
  for (auto name : kLeadingSections)
    if (auto it = content.find(std::string(name)); it != content.end()) add(*it);
  for (const auto& [name, value] : content.items()) {
    const bool leading = std::find(std::begin(kLeadingSections), std::end(kLeadingSections), name) !=
                         std::end(kLeadingSections);
    // The remaining sections follow in map order; leading ones are skipped so none appears twice.
    if (!leading) add(value);
  }
  return join_with_blank_lines(pieces);
}

std::vector<std::string> letter_paragraphs(std::string_view text) {
  const std::string trimmed = trim_like_client(text);
  std::vector<std::string> paragraphs;
  std::size_t start = 0, at = 0;
  auto take = [&](std::size_t end) {
    std::string piece = trim_like_client(std::string_view(trimmed).substr(start, end - start));
    if (!piece.empty()) paragraphs.push_back(std::move(piece));
  };
  while (at < trimmed.size()) {
    auto [breaks, bytes] = line_break_run(trimmed, at);
    // A single break stays inside a paragraph: "a\n\nb\nc" gives ["a", "b\nc"].
    if (breaks >= 2) {
      take(at);
      start = at + bytes;
    }
    // Moves one byte when no break starts here. Stepping into a multi-byte character is harmless
    // because its continuation bytes are never '\n' or '\r'.
    at += bytes > 0 ? bytes : 1;
  }
  // Takes the last piece, after the final break run.
  take(trimmed.size());
  return paragraphs;
}

ordered_json letter_sections(std::string_view text) {
  const auto paragraphs = letter_paragraphs(text);
  ordered_json sections = ordered_json::object();
  // No paragraphs, as from empty or whitespace-only text, leaves {}.
  if (paragraphs.size() == 1) {
    sections["body"] = paragraphs[0];
  } else if (paragraphs.size() == 2) {
    sections["introduction"] = paragraphs[0];
    sections["body"] = paragraphs[1];
  } else if (paragraphs.size() >= 3) {
    sections["introduction"] = paragraphs.front();
    // Four paragraphs p1–p4 give introduction p1, body "p2\n\np3" and conclusion p4.
    sections["body"] = join_with_blank_lines({paragraphs.begin() + 1, paragraphs.end() - 1});
    sections["conclusion"] = paragraphs.back();
  }
  return sections;
}

}  // namespace tully::domain
