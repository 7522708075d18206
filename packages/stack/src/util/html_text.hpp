// HTML to readable text with libxml2's forgiving HTML parser (no regular expressions, no entity table of our own):
// scripts, styles and comments dropped, blocks as lines, paragraphs separated by one blank line, list items as
// "• " lines, white space collapsed, valid UTF-8 out. Call init_html_parser() once at start-up before any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tully {

struct HtmlText {
  std::string text;
  // The items of lists that follow a requirements-like heading ("Requirements", "Qualifications", …).
  std::vector<std::string> requirement_items;
};

void init_html_parser();

HtmlText html_to_text(std::string_view html);

// One layer of HTML escaping undone ("&lt;p&gt;a&amp;nbsp;b" → "<p>a&nbsp;b"), by the same parser. Some boards
// send their markup escaped.
std::string decode_html_entities(std::string_view escaped);

// Whether a heading introduces the posting's requirements.
bool is_requirements_heading(std::string_view heading);

// Invalid UTF-8 sequences replaced by U+FFFD; NUL and other C0 controls (but tab and newline) dropped.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace tully
