// Job boards send any markup, escaped or not, in any encoding. Whatever comes in, the HTML reader must neither crash
// nor hang, and what it gives back must be fit to store and serve: valid UTF-8 without control characters other
// than line breaks and tabs, in the text and in every requirement item. The entity decoder and the heading check see
// the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "util/html_text.hpp"
#include "util/text.hpp"

namespace {

bool fit_to_serve(std::string_view text) {
  if (!tully::is_valid_utf8(text)) return false;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\n' && c != '\t' && c != '\r') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tully::init_html_parser();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  const tully::HtmlText read = tully::html_to_text(html);
  if (!fit_to_serve(read.text)) std::abort();
  for (const auto& item : read.requirement_items)
    if (!fit_to_serve(item)) std::abort();
  // Boards that escape their markup: decoded, then read as HTML, as the Greenhouse reader does.
  const tully::HtmlText decoded = tully::html_to_text(tully::decode_html_entities(html));
  if (!fit_to_serve(decoded.text)) std::abort();
  tully::is_requirements_heading(html.substr(0, 200));
  return 0;
}
