// The document model every export is written from: metadata, page, theme and a list of blocks. Features map their
// records to it in their own domain folders; the writers (pdf_renderer, docx_writer) know nothing about résumés,
// letters or portfolios. Text is UTF-8 as the user typed it; links are checked by safe_link before they are used.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tully::exporter {

enum class PageSize { a4, letter };

struct Margins {
  double top = 54, right = 54, bottom = 54, left = 54;  // points
};

struct Metadata {
  std::string title, author, subject, keywords;
  std::string language;  // BCP 47, e.g. "en-US"
  std::string created, modified;  // ISO-8601 UTC
};

struct Color {
  double r = 0, g = 0, b = 0;
  static Color hex(unsigned rgb) {
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0};
  }
  unsigned to_hex() const;
};

enum class HeaderStyle { left, centred, banner };
enum class TagLayout { two_columns, inline_tags, grouped };

struct Theme {
  std::string name;
  std::string heading_font = "Noto Sans", body_font = "Noto Sans";
  double name_size = 22, heading_size = 12.5, body_size = 10;
  double line_gap = 2;         // extra points between blocks
  bool condensed_headings = false;
  bool uppercase_headings = false;
  Color page = Color::hex(0xFFFFFF), text = Color::hex(0x222222), heading = Color::hex(0x1F2937);
  Color accent = Color::hex(0x2563EB), muted = Color::hex(0x6B7280);
  Color rule = Color::hex(0x636363);
  Color banner = Color::hex(0x1F2937), banner_text = Color::hex(0xFFFFFF);
  HeaderStyle header = HeaderStyle::left;
  double header_rule = 0.8;    // the rule under the header, in points; 0: none
  bool heading_rule = true;    // a rule under each section heading
  bool full_width_rule = true;
  std::string bullet = "•";
  TagLayout tags = TagLayout::inline_tags;
  bool dates_right = false;    // an entry's meta line aligned right
};

// A piece of text with one look. `link` (already checked) makes it clickable; "\n" in text is a hard line break.
struct Run {
  std::string text;
  bool bold = false, italic = false;
  std::optional<Color> color;
  std::string link;
};

struct Link {
  std::string label, url;
};

struct HeaderBlock {
  std::string name;
  std::vector<Run> contact;  // e-mail, phone and place; links among them carry their url
  std::vector<Link> links;
};
struct HeadingBlock {
  std::string text;
  int level = 1;  // 1: a section, 2: a sub-heading
};
// A role, a degree, a project: kept on the page with its first line of content.
struct EntryBlock {
  std::string title, subtitle, meta;
  std::string link;
};
struct ParagraphBlock {
  std::vector<Run> runs;
};
struct BulletListBlock {
  std::vector<std::vector<Run>> items;
};
struct TagListBlock {
  std::string label;  // "Technical", may be empty
  std::vector<std::string> tags;
};
// A picture: the encoded file as stored (embedded as it is, never re-encoded: a JPEG stays the same JPEG), its size
// in pixels, the width to draw it at (points; never wider than the text column) and a description for readers.
struct ImageBlock {
  std::string bytes;
  std::string mime;  // "image/jpeg" | "image/png"
  int pixel_width = 0, pixel_height = 0;
  double width = 0;
  std::string alt;
};
struct RuleBlock {};
struct SpacerBlock {
  double height = 6;
};

using Block = std::variant<HeaderBlock, HeadingBlock, EntryBlock, ParagraphBlock, BulletListBlock, TagListBlock,
                           RuleBlock, SpacerBlock, ImageBlock>;

struct Document {
  Metadata metadata;
  PageSize page_size = PageSize::a4;
  Margins margins;
  Theme theme;
  std::vector<Block> blocks;
};

// Page dimensions in points.
struct PageDimensions {
  double width, height;
};
PageDimensions page_dimensions(PageSize size);

// A link target that is safe to write into a file: http(s), mailto: and tel: addresses only; a bare web address
// ("github.com/…", "www.…") gets https://. Anything else (javascript:, file:, data:, …) gives "": show it as text.
std::string safe_link(const std::string& address);

}  // namespace tully::exporter
