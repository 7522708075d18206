/*
 * Pulls the bodies of inline script elements out of an HTML document with a small case-insensitive
 * scanner, and hashes text with SHA-256 as a CSP hash source or as hex. inline_scripts finds each
 * "<script" and checks the character after it so longer tag names are skipped. read_start_tag then
 * walks the attributes to just past ">", noting src, and the body runs to the next "</script" or
 * to the end. Both hash functions share the OpenSSL-based sha256 helper.
 */
#include "html_scripts.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <cctype>

namespace tully {
namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Only the text is lowered, so the needle must already be lowercase. Finds "<SCRIPT" in
// "a<SCRIPT>" at 1, and returns npos once the needle is longer than what is left.
std::size_t find_ci(std::string_view text, std::string_view needle, std::size_t from) {
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && lower(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Reads the attributes of a start tag from `pos` (just after "<script") to its ">", noting a src attribute.
// Returns the position after ">".
std::size_t read_start_tag(std::string_view html, std::size_t pos, bool& has_src) {
  has_src = false;
  while (pos < html.size() && html[pos] != '>') {
    if (is_space(html[pos]) || html[pos] == '/') {
      ++pos;
      continue;
    }
    std::size_t name_start = pos;
    while (pos < html.size() && !is_space(html[pos]) && html[pos] != '=' && html[pos] != '>' && html[pos] != '/') ++pos;
    std::string name;
    // Lowered so that "SRC" or "Src" also counts as a src attribute.
    for (char c : html.substr(name_start, pos - name_start)) name += lower(c);
    if (name == "src") has_src = true;
    while (pos < html.size() && is_space(html[pos])) ++pos;
    if (pos < html.size() && html[pos] == '=') {
      ++pos;
      while (pos < html.size() && is_space(html[pos])) ++pos;
      if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
        char quote = html[pos];
        std::size_t close = html.find(quote, pos + 1);
        // An unclosed quote swallows the rest of the document, so the caller gets an empty body at
        // the end.
        pos = close == std::string_view::npos ? html.size() : close + 1;
      } else {
        while (pos < html.size() && !is_space(html[pos]) && html[pos] != '>') ++pos;
      }
    }
  }
  // With no ">" the position is html.size(), which leaves nothing to read as a body.
  return pos < html.size() ? pos + 1 : pos;
}

std::array<unsigned char, SHA256_DIGEST_LENGTH> sha256(std::string_view text) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  return digest;
}

}  // namespace

std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> scripts;
  std::size_t pos = 0;
  while ((pos = find_ci(html, "<script", pos)) != std::string_view::npos) {
    // 7 is the length of "<script".
    pos += 7;
    // Skips names such as "<scripts>". At the very end of the input, pos equals the size and goes
    // on to an empty body.
    if (pos < html.size() && !is_space(html[pos]) && html[pos] != '>' && html[pos] != '/') continue;  // <scripts…
    bool has_src = false;
    std::size_t body_start = read_start_tag(html, pos, has_src);
    // The body stops at the first "</script", whatever it sits inside.
    std::size_t body_end = find_ci(html, "</script", body_start);
    if (body_end == std::string_view::npos) body_end = html.size();
    if (!has_src && body_end > body_start) scripts.emplace_back(html.substr(body_start, body_end - body_start));
    // The search goes on from the closing tag; "</script" cannot match "<script", so it is passed
    // over.
    pos = body_end;
  }
  return scripts;
}

std::string csp_sha256_source(std::string_view text) {
  auto digest = sha256(text);
  // A 32-byte digest needs 4 * ((32 + 2) / 3) = 44 Base64 characters, plus 1 for the NUL that
  // EVP_EncodeBlock writes.
  std::string base64(4 * ((digest.size() + 2) / 3) + 1, '\0');
  int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest.data(), digest.size());
  // Drops that NUL, leaving the 44 characters EVP_EncodeBlock reports.
  base64.resize(static_cast<std::size_t>(length));
  return "'sha256-" + base64 + "'";
}

std::string sha256_hex(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : sha256(text)) {
    // High nibble first, so byte 0xA3 becomes "a3".
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

}  // namespace tully
