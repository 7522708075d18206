// The query parser: any input parses or is refused cleanly; what parses survives re-encoding unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "http/url.hpp"

namespace {

std::string encode(const std::string& text) {
  std::string out;
  char escape[4];
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      out += escape;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto parsed = tully::http::parse_query(text);
  if (!parsed) return 0;
  std::string rebuilt;
  for (const auto& [name, value] : parsed->entries()) {
    if (!rebuilt.empty()) rebuilt += '&';
    rebuilt += encode(name) + "=" + encode(value);
  }
  auto again = tully::http::parse_query(rebuilt);
  if (!again) std::abort();
  // Empty names with empty values vanish on the way ("&&"); everything else must come back.
  std::vector<std::pair<std::string, std::string>> expected;
  for (const auto& entry : parsed->entries())
    if (!entry.first.empty() || !entry.second.empty()) expected.push_back(entry);
  std::vector<std::pair<std::string, std::string>> actual;
  for (const auto& entry : again->entries())
    if (!entry.first.empty() || !entry.second.empty()) actual.push_back(entry);
  if (expected != actual) std::abort();
  return 0;
}
