/*
 * ASCII-only text helpers: one whitespace test shared by trimming and blank checks, case folding
 * of A to Z only, and two UTF-8 routines. is_valid_utf8 decodes every multi-byte sequence to its
 * code point before judging it, while utf8_length only counts bytes that are not continuation
 * bytes and does no checking.
 */
#include "util/text.hpp"

namespace tully {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_space(text[begin])) ++begin;
  while (end > begin && is_space(text[end - 1])) --end;
  // Text made only of whitespace leaves begin equal to end, so the result is empty; "  a b\n"
  // becomes "a b".
  return std::string(text.substr(begin, end - begin));
}

bool is_blank(std::string_view text) {
  for (char c : text)
    if (!is_space(c)) return false;
  // Empty text counts as blank.
  return true;
}

namespace {
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    char32_t point;
    // The lead byte's high bits give the sequence length, and its low bits start the code point.
    if ((byte & 0xE0) == 0xC0) {
      length = 2, point = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3, point = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
      length = 4, point = byte & 0x07;
    } else {
      return false;  // a continuation byte without a lead, or 0xF8 and above
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    // Indexed by length, this gives the smallest code point each length may encode: C0 80 decodes
    // to 0, below 0x80, so it is rejected as overlong, and ED A0 80 decodes to 0xD800, a
    // surrogate.
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::size_t utf8_length(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace tully
