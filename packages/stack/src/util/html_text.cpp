#include "util/html_text.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <optional>

#include "util/text.hpp"

namespace tully {
namespace {

constexpr int kParseOptions =
    HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

Doc parse(const std::string& html) {
  if (html.empty() || html.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
  return Doc(htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", kParseOptions));
}

std::string_view name_of(const xmlNode* node) {
  return node->name ? std::string_view(reinterpret_cast<const char*>(node->name)) : std::string_view();
}

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_dropped(std::string_view name) {
  return is_one_of(name, {"script", "style", "noscript", "template", "title", "iframe", "object"});
}
bool is_paragraph(std::string_view name) {
  return is_one_of(name, {"p", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "table", "blockquote", "pre",
                          "section", "article", "header", "footer", "dl"});
}
bool is_block(std::string_view name) {
  return is_paragraph(name) ||
         is_one_of(name, {"div", "li", "tr", "dt", "dd", "hr", "main", "nav", "aside", "form", "fieldset",
                          "figure", "figcaption", "address", "details", "summary", "body", "html"});
}
// A list inside a list item continues its lines without a blank line.
bool is_nested_list(std::string_view name, int list_item_depth) {
  return list_item_depth > 0 && (name == "ul" || name == "ol");
}
bool is_heading(std::string_view name) { return is_one_of(name, {"h1", "h2", "h3", "h4", "h5", "h6"}); }

// U+00A0 (no-break space, "&nbsp;") reads as a space in job text.
bool starts_nbsp(std::string_view text, std::size_t i) {
  return i + 1 < text.size() && static_cast<unsigned char>(text[i]) == 0xC2 &&
         static_cast<unsigned char>(text[i + 1]) == 0xA0;
}

// Collapses runs of white space (and no-break spaces) into one space.
std::string collapse_spaces(std::string_view text) {
  std::string out;
  bool space = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (starts_nbsp(text, i)) {
      space = true;
      ++i;
      continue;
    }
    if (is_space(text[i])) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += text[i];
  }
  return out;
}

std::string node_text(xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  if (content == nullptr) return "";
  std::string text = collapse_spaces(reinterpret_cast<const char*>(content));
  xmlFree(content);
  return text;
}

constexpr std::size_t kHeadingLimit = 80, kHeadingNodeLimit = 64;

// The collapsed text of a node when it has at most `limit` bytes of text; nothing for a longer one. Stops reading as
// soon as the limit is passed.
std::optional<std::string> short_text(xmlNode* node, std::size_t limit) {
  std::string raw;
  std::vector<xmlNode*> stack = {node};
  std::size_t visited = 0;
  while (!stack.empty()) {
    if (++visited > kHeadingNodeLimit) return std::nullopt;  // no heading is made of that many parts
    xmlNode* n = stack.back();
    stack.pop_back();
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      if (n->content) raw += reinterpret_cast<const char*>(n->content);
      if (raw.size() > limit * 4) return std::nullopt;  // white space collapses, so allow some slack first
      continue;
    }
    if (n->type != XML_ELEMENT_NODE || is_dropped(name_of(n))) continue;
    std::vector<xmlNode*> children;
    for (xmlNode* child = n->children; child != nullptr; child = child->next) children.push_back(child);
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  std::string text = collapse_spaces(raw);
  if (text.size() > limit) return std::nullopt;
  return text;
}

// Writes text with pending breaks: a break is emitted only before the next text, so empty blocks leave no gaps.
class TextWriter {
 public:
  void line_break() { pending_ = std::max(pending_, 1); }
  void paragraph_break() { pending_ = 2; }
  void hard_break() { pending_ = std::min(pending_ + 1, 2); }  // <br>: two of them leave a blank line
  void bullet() {
    line_break();
    bullet_ = true;
  }
  void end_item() { bullet_ = false; }
  void text(std::string_view raw) {
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (starts_nbsp(raw, i) || is_space(raw[i])) {
        if (starts_nbsp(raw, i)) ++i;
        space_ = true;
        continue;
      }
      if (pending_ > 0 || out_.empty()) {
        if (!out_.empty()) out_.append(static_cast<std::size_t>(pending_), '\n');
        pending_ = 0;
        line_start_ = true;
      }
      if (line_start_) {
        if (bullet_) out_ += "\u2022 ";
        bullet_ = false;
        line_start_ = false;
      } else if (space_) {
        out_ += ' ';
      }
      space_ = false;
      out_ += raw[i];
    }
  }
  std::string finish() { return std::move(out_); }

 private:
  std::string out_;
  int pending_ = 0;
  bool bullet_ = false;
  bool space_ = false;
  bool line_start_ = true;
};

// Walks the tree without recursion (a hostile document may nest thousands of levels).
HtmlText walk(xmlNode* root) {
  HtmlText result;
  TextWriter writer;
  bool in_requirements = false;
  int list_item_depth = 0;

  struct Frame {
    xmlNode* node;
    bool leaving;
  };
  std::vector<Frame> stack;
  for (xmlNode* n = root; n != nullptr; n = n->next) stack.push_back({n, false});
  std::reverse(stack.begin(), stack.end());

  while (!stack.empty()) {
    Frame frame = stack.back();
    stack.pop_back();
    xmlNode* node = frame.node;
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      if (node->content) writer.text(reinterpret_cast<const char*>(node->content));
      continue;
    }
    if (node->type != XML_ELEMENT_NODE && node->type != XML_DOCUMENT_NODE &&
        node->type != XML_HTML_DOCUMENT_NODE)
      continue;  // comments, processing instructions, …
    const std::string_view name = name_of(node);
    if (frame.leaving) {
      if (name == "li") {
        --list_item_depth;
        writer.end_item();
      }
      if (is_paragraph(name) && !is_nested_list(name, list_item_depth)) writer.paragraph_break();
      else if (is_block(name)) writer.line_break();
      continue;
    }
    if (node->type == XML_ELEMENT_NODE && is_dropped(name)) continue;
    if (name == "br") {
      writer.hard_break();
      continue;
    }
    if (name == "li") {
      if (in_requirements && list_item_depth == 0) {
        std::string item = node_text(node);
        if (!item.empty()) result.requirement_items.push_back(std::move(item));
      }
      ++list_item_depth;
      writer.bullet();
    } else if (is_paragraph(name) && !is_nested_list(name, list_item_depth)) {
      writer.paragraph_break();
    } else if (is_block(name)) {
      writer.line_break();
    }
    // A heading (or a short bold or paragraph line) decides whether the lists below it are requirements.
    if (list_item_depth == 0 && (is_heading(name) || is_one_of(name, {"p", "strong", "b", "div"}))) {
      // Read at most a heading's length: a long block is no heading, and reading whole blocks at every level of a
      // deeply nested document would cost its size times its depth.
      const auto heading = short_text(node, kHeadingLimit);
      if (heading && is_requirements_heading(*heading)) in_requirements = true;
      else if (is_heading(name) || (heading && !heading->empty() && heading->back() == ':')) in_requirements = false;
    }
    stack.push_back({node, true});
    std::vector<xmlNode*> children;
    for (xmlNode* child = node->children; child != nullptr; child = child->next) children.push_back(child);
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, false});
  }
  result.text = to_valid_utf8(writer.finish());
  return result;
}

}  // namespace

void init_html_parser() { xmlInitParser(); }

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      if (c >= 0x20 || c == '\n' || c == '\t' || c == '\r') out += static_cast<char>(c);
      ++i;
      continue;
    }
    // Lead bytes: C2–DF two bytes, E0–EF three, F0–F4 four; C0, C1 and F5–FF never start a character.
    const std::size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    bool valid = length > 0 && i + length <= bytes.size();
    for (std::size_t k = 1; valid && k < length; ++k)
      valid = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
    if (valid && length == 3) {
      const auto c1 = static_cast<unsigned char>(bytes[i + 1]);
      valid = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);  // overlong, surrogates
    }
    if (valid && length == 4) {
      const auto c1 = static_cast<unsigned char>(bytes[i + 1]);
      valid = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);  // overlong, above U+10FFFF
    }
    if (!valid) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(bytes.substr(i, length));
    i += length;
  }
  return out;
}

HtmlText html_to_text(std::string_view html) {
  Doc doc = parse(to_valid_utf8(html));
  if (!doc) return {};
  return walk(doc->children);
}

std::string decode_html_entities(std::string_view escaped) {
  Doc doc = parse(to_valid_utf8(escaped));
  if (!doc) return "";
  xmlChar* content = xmlNodeGetContent(reinterpret_cast<xmlNode*>(doc.get()));
  if (content == nullptr) return "";
  std::string text = reinterpret_cast<const char*>(content);
  xmlFree(content);
  return text;
}

bool is_requirements_heading(std::string_view heading) {
  // Typographic apostrophes (U+2019) read as plain ones.
  std::string text;
  const std::string lower = to_lower_ascii(heading);
  for (std::size_t i = 0; i < lower.size(); ++i) {
    if (lower.compare(i, 3, "\xE2\x80\x99") == 0) {
      text += '\'';
      i += 2;
    } else {
      text += lower[i];
    }
  }
  static constexpr std::array<std::string_view, 14> kPhrases = {
      "requirement",        "qualification",        "what you'll need",  "what you will need",
      "what we're looking for", "what we are looking for", "what you bring", "what you'll bring",
      "who you are",        "must have",            "must-have",         "skills and experience",
      "about you",          "you have"};
  return std::any_of(kPhrases.begin(), kPhrases.end(),
                     [&](std::string_view phrase) { return text.find(phrase) != std::string::npos; });
}

}  // namespace tully
