/*
 * Turns a Document into a .docx package of WordprocessingML parts. DocumentPart walks the blocks
 * in order and writes word/document.xml, recording each accepted hyperlink target and each picture
 * as it goes. Their 1-based positions become the relationship ids rIdLinkN and rIdImageN, which
 * document_rels_part writes in the same order. Styles, numbering, settings, content types, package
 * relationships and core and app properties are built by separate functions from the theme and
 * metadata. render_docx calls write() before reading links() and media(), then zips every part.
 */
#include "export/docx_writer.hpp"

#include <glib.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "export/xml_writer.hpp"
#include "export/zip_writer.hpp"

namespace tully::exporter {

namespace {

constexpr const char* kMainNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kPackageRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kHyperlinkType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";
// Fontconfig's fill-ins, named so a word processor on another machine picks the same families for these scripts.
constexpr const char* kEastAsianFont = "Noto Sans CJK JP";
constexpr const char* kComplexScriptFont = "Noto Sans Arabic";

// Formats the colour as six upper-case hex digits, the form w:color and w:fill take; the 8-byte
// buffer holds those six plus the terminator.
std::string hex(const Color& c) {
  char text[8];
  std::snprintf(text, sizeof text, "%06X", c.to_hex());
  return text;
}

// English Metric Units for drawing sizes: 12700 per point, so a 72-point picture is 914400.
std::string emu(double points) { return std::to_string(static_cast<long>(std::lround(points * 12700))); }

// A picture stored in the package as word/media/<name>.
struct MediaFile {
  std::string name;
  // Points into the ImageBlock's bytes inside the Document, so the Document must outlive every use
  // of media(); render_docx keeps it alive until the zip is finished.
  const std::string* bytes;
};

// Twips are twentieths of a point, so A4's 595.28-point width becomes 11906; half_points doubles,
// so a 10-point size is written as 20.
std::string twips(double points) { return std::to_string(static_cast<long>(std::lround(points * 20))); }
std::string half_points(double points) { return std::to_string(static_cast<long>(std::lround(points * 2))); }

// The colours on a white page: a theme drawn on a dark page keeps its banner colour for headings and dark text.
struct PaperColors {
  Color text, heading, muted, rule, accent;
};
PaperColors paper_colors(const Theme& t) {
  // Only an exactly white page keeps the theme's colours. Any other page colour, even 0xFFFFFE,
  // swaps text and muted for fixed greys and uses the banner colour for headings, while rule and
  // accent stay.
  if (t.page.to_hex() == 0xFFFFFF) return {t.text, t.heading, t.muted, t.rule, t.accent};
  return {Color::hex(0x1F1F1F), t.banner, Color::hex(0x595959), t.rule, t.accent};
}

// The paragraph's base direction, by its first letter of a strong direction (Hebrew, Arabic, Syriac, Thaana, N'Ko,
// and their presentation forms read right to left).
bool is_right_to_left(const std::string& text) {
  // Walks code points with GLib. The right-to-left ranges are tested before g_unichar_isalpha
  // because those letters are alphabetic too. Digits, spaces and punctuation are skipped, so a
  // number before a Hebrew word reads right to left, while a Latin label before it decides left to
  // right.
  for (const gchar* p = text.c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)) return true;
    if (g_unichar_isalpha(c)) return false;
  }
  return false;
}

// Writes word/document.xml from the blocks, with one add overload per block kind, collecting
// hyperlink targets and pictures along the way; links() and media() are complete only after
// write() returns.
class DocumentPart {
 public:
  DocumentPart(const Document& document) : doc_(document), colors_(paper_colors(document.theme)) {}

  std::string write() {
    x_.open("w:document")
        .attribute("xmlns:w", kMainNs)
        .attribute("xmlns:r", kRelNs)
        .attribute("xmlns:wp", "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")
        .open("w:body");
    // Blocks are written in document order, which also fixes the numbering of links and pictures.
    for (const auto& block : doc_.blocks) std::visit([this](const auto& b) { add(b); }, block);
    // w:sectPr has to be the last child of w:body, so it follows every block.
    section_properties();
    x_.close().close();
    return x_.finish();
  }

  const std::vector<std::string>& links() const { return links_; }
  const std::vector<MediaFile>& media() const { return media_; }

 private:
  // Direct paragraph formatting gathered before open_paragraph writes it; a default-constructed
  // look gives a plain paragraph.
  struct ParagraphLook {
    const char* style = nullptr;
    bool bidi = false;
    std::optional<Color> shade;        // a filled paragraph (the banner)
    std::optional<Color> bottom_rule;  // a rule under the paragraph
    double rule_points = 0.75;
    const char* align = nullptr;       // "center", "right"
    bool keep_next = false;
    int numbering = 0;  // the bullet list's numId, 0: none
  };

  // Writes w:p and its w:pPr but leaves w:p open: the caller adds runs and closes it. Children
  // follow the schema's w:pPr sequence (style, keepNext, numPr, pBdr, shd, bidi, jc); moving one
  // can make strict readers refuse the file.
  void open_paragraph(const ParagraphLook& look) {
    x_.open("w:p").open("w:pPr");
    if (look.style) x_.empty("w:pStyle", {{"w:val", look.style}});
    if (look.keep_next) x_.empty("w:keepNext");
    if (look.numbering) {
      x_.open("w:numPr").empty("w:ilvl", {{"w:val", "0"}}).empty("w:numId", {{"w:val", std::to_string(look.numbering)}}).close();
    }
    if (look.bottom_rule) {
      // Border widths are in eighths of a point, so the default 0.75 becomes 6.
      const std::string size = std::to_string(static_cast<int>(std::lround(look.rule_points * 8)));  // eighths
      x_.open("w:pBdr").empty("w:bottom", {{"w:val", "single"}, {"w:sz", size}, {"w:space", "1"}, {"w:color", hex(*look.bottom_rule)}}).close();
    }
    if (look.shade) x_.empty("w:shd", {{"w:val", "clear"}, {"w:color", "auto"}, {"w:fill", hex(*look.shade)}});
    if (look.bidi) x_.empty("w:bidi");
    if (look.align) x_.empty("w:jc", {{"w:val", look.align}});
    x_.close();
  }

  // One run; tabs and line breaks become their elements so they survive as layout, not as characters.
  void run(const Run& r, const std::optional<Color>& fallback_color = std::nullopt, double size = 0) {
    // The run's own colour wins over the fallback, and a size of 0 leaves the style's size in
    // force.
    x_.open("w:r").open("w:rPr");
    if (r.bold) x_.empty("w:b");
    if (r.italic) x_.empty("w:i");
    const std::optional<Color> color = r.color ? r.color : fallback_color;
    if (color) x_.empty("w:color", {{"w:val", hex(*color)}});
    if (size > 0) x_.empty("w:sz", {{"w:val", half_points(size)}}).empty("w:szCs", {{"w:val", half_points(size)}});
    x_.close();
    std::string piece;
    auto flush = [&] {
      if (piece.empty()) return;
      // xml:space="preserve" keeps leading and trailing spaces, such as those in the "  ·  "
      // separators.
      x_.open("w:t").attribute("xml:space", "preserve").text(piece).close();
      piece.clear();
    };
    // For example "a\tb\nc" becomes t "a", w:tab, t "b", w:br, t "c".
    for (char c : r.text) {
      if (c == '\t' || c == '\n') {
        flush();
        x_.empty(c == '\t' ? "w:tab" : "w:br");
      } else {
        piece += c;
      }
    }
    flush();
    x_.close();
  }

  // A run that is a link becomes a w:hyperlink with an external relationship; an unsafe address stays plain text.
  void runs(const std::vector<Run>& list, const std::optional<Color>& color = std::nullopt, double size = 0) {
    for (const auto& r : list) {
      // An empty link, or one safe_link rejects, falls back to a plain run in the fallback colour.
      const std::string target = r.link.empty() ? "" : safe_link(r.link);
      if (target.empty()) {
        run(r, color, size);
        continue;
      }
      // The relationship id is the target's 1-based position in links_ after this push;
      // document_rels_part writes rIdLinkN in the same order, so the two must stay in step.
      links_.push_back(target);
      x_.open("w:hyperlink").attribute("r:id", "rIdLink" + std::to_string(links_.size()));
      Run linked = r;
      linked.color.reset();
      // The linked run is written with only the Hyperlink character style, which gives it the
      // accent colour and an underline.
      x_.open("w:r").open("w:rPr").empty("w:rStyle", {{"w:val", "Hyperlink"}}).close();
      x_.open("w:t").attribute("xml:space", "preserve").text(linked.text).close().close();
      x_.close();
    }
  }

  // The plain text of a run list, used to pick the paragraph direction.
  static std::string joined(const std::vector<Run>& list) {
    std::string text;
    for (const auto& r : list) text += r.text;
    return text;
  }

  // Writes the name as a Title paragraph, then the contact line and the link line as paragraphs of
  // their own joined with "  ·  ", then an optional rule. Centred and banner headers are centred;
  // a banner shades every header paragraph and uses banner_text for its text.
  void add(const HeaderBlock& h) {
    const Theme& t = doc_.theme;
    const bool banner = t.header == HeaderStyle::banner;
    ParagraphLook look;
    look.style = "Title";
    look.bidi = is_right_to_left(h.name);
    if (t.header != HeaderStyle::left) look.align = "center";
    if (banner) look.shade = t.banner;
    open_paragraph(look);
    run({h.name}, banner ? std::optional(t.banner_text) : std::nullopt);
    x_.close();

    ParagraphLook detail;
    detail.align = look.align;
    if (banner) detail.shade = t.banner;
    // Banner lines use banner_text; other headers use the paper-adjusted muted colour. Link runs
    // are passed it too, but runs does not apply it to them.
    const std::optional<Color> detail_color = banner ? t.banner_text : colors_.muted;
    std::vector<Run> contact;
    for (const auto& item : h.contact) {
      if (!contact.empty()) contact.push_back({"  ·  "});
      contact.push_back(item);
    }
    std::vector<Run> link_runs;
    for (const auto& link : h.links) {
      if (!link_runs.empty()) link_runs.push_back({"  ·  "});
      // A link with no label shows its url.
      Run r{link.label.empty() ? link.url : link.label};
      r.link = link.url;
      link_runs.push_back(std::move(r));
    }
    // An empty line writes no paragraph, so a header with no links gets no blank line; each line's
    // direction is judged from its own text.
    for (auto* line : {&contact, &link_runs}) {
      if (line->empty()) continue;
      ParagraphLook p = detail;
      p.bidi = is_right_to_left(joined(*line));
      open_paragraph(p);
      runs(*line, detail_color);
      x_.close();
    }
    // A banner gets no rule, and the rule width is capped at 6 points (48 eighths).
    if (!banner && t.header_rule > 0) {
      ParagraphLook rule;
      rule.bottom_rule = colors_.rule;
      rule.rule_points = std::min(t.header_rule, 6.0);
      open_paragraph(rule);
      x_.close();
    }
  }

  void add(const HeadingBlock& h) {
    ParagraphLook look;
    // Any level other than 1 is written as Heading2; keep_next holds the heading on the page with
    // whatever follows it.
    look.style = h.level == 1 ? "Heading1" : "Heading2";
    look.bidi = is_right_to_left(h.text);
    look.keep_next = true;
    if (h.level == 1 && doc_.theme.heading_rule) look.bottom_rule = colors_.rule;
    open_paragraph(look);
    run({h.text});
    x_.close();
  }

  // Both the title line and the meta line keep with the next paragraph, so the title, the meta and
  // the first content line stay on one page. The title is bold and the subtitle uses the accent
  // colour; a link shows its own address and stays plain text if safe_link rejects it.
  void add(const EntryBlock& e) {
    ParagraphLook look;
    look.keep_next = true;
    look.bidi = is_right_to_left(e.title + e.subtitle);
    open_paragraph(look);
    std::vector<Run> line = {{e.title, true}};
    if (!e.subtitle.empty()) line.push_back({"  ·  " + e.subtitle, false, false, colors_.accent});
    if (!e.link.empty()) {
      Run link{"  " + e.link};
      link.link = e.link;
      line.push_back(std::move(link));
    }
    runs(line);
    x_.close();
    if (!e.meta.empty()) {
      ParagraphLook meta;
      meta.keep_next = true;
      meta.bidi = is_right_to_left(e.meta);
      if (doc_.theme.dates_right) meta.align = "right";
      open_paragraph(meta);
      // The meta line is half a point smaller than body text, in the muted colour, and is
      // right-aligned when the theme sets dates_right.
      run({e.meta}, colors_.muted, doc_.theme.body_size - 0.5);
      x_.close();
    }
  }

  void add(const ParagraphBlock& p) {
    ParagraphLook look;
    look.bidi = is_right_to_left(joined(p.runs));
    open_paragraph(look);
    runs(p.runs);
    x_.close();
  }

  void add(const BulletListBlock& list) {
    for (const auto& item : list.items) {
      ParagraphLook look;
      look.style = "ListBullet";
      // numId 1 is the one w:num that numbering_part defines; each item becomes its own paragraph.
      look.numbering = 1;
      look.bidi = is_right_to_left(joined(item));
      open_paragraph(look);
      runs(item);
      x_.close();
    }
  }

  void add(const TagListBlock& tags) {
    // An empty tag list writes nothing, even when it has a label. Tags {"C++", "Go"} with the
    // label "Technical" give a bold "Technical: " followed by "C++, Go".
    if (tags.tags.empty()) return;
    std::string joined_tags;
    for (const auto& tag : tags.tags) joined_tags += (joined_tags.empty() ? "" : ", ") + tag;
    ParagraphLook look;
    look.bidi = is_right_to_left(joined_tags);
    open_paragraph(look);
    if (!tags.label.empty()) run({tags.label + ": ", true});
    run({joined_tags});
    x_.close();
  }

  // An empty paragraph whose bottom border draws the rule.
  void add(const RuleBlock&) {
    ParagraphLook look;
    look.bottom_rule = colors_.rule;
    open_paragraph(look);
    x_.close();
  }

  // A spacer writes no paragraph in this format.
  void add(const SpacerBlock&) {}

  // An inline picture in a paragraph of its own, sized as the PDF draws it; the file goes into word/media as it is.
  void add(const ImageBlock& image) {
    // Pictures with no size or no bytes are dropped. The width is the block's width or the text
    // column, never wider than the column. The height keeps the pixel aspect and is capped at 60%
    // of the text height, shrinking the width with it. On A4 with 54-point margins the column is
    // 487.28 and the cap is 440.33, so a 1000×2000 picture becomes 220.17 × 440.33 points.
    if (image.pixel_width <= 0 || image.pixel_height <= 0 || image.bytes.empty()) return;
    const auto page = page_dimensions(doc_.page_size);
    const double column = page.width - doc_.margins.left - doc_.margins.right;
    double width = std::min(image.width > 0 ? image.width : column, column);
    double height = width * image.pixel_height / image.pixel_width;
    const double max_height = (page.height - doc_.margins.top - doc_.margins.bottom) * 0.6;
    if (height > max_height) {
      width *= max_height / height;
      height = max_height;
    }
    // number is the picture's 1-based position in media_. It names the file (any mime except
    // image/png gets .jpeg), sets the drawing ids and forms rIdImageN, which document_rels_part
    // writes in the same order.
    const std::size_t number = media_.size() + 1;
    const std::string name = "image" + std::to_string(number) + (image.mime == "image/png" ? ".png" : ".jpeg");
    media_.push_back({name, &image.bytes});
    const std::string id = std::to_string(number);
    open_paragraph({});
    // The a: and pic: namespaces are declared on their own elements below, because w:document
    // declares only w, r and wp.
    x_.open("w:r").open("w:drawing").open("wp:inline");
    x_.attribute("distT", "0").attribute("distB", "0").attribute("distL", "0").attribute("distR", "0");
    x_.empty("wp:extent", {{"cx", emu(width)}, {"cy", emu(height)}});
    x_.empty("wp:docPr", {{"id", id}, {"name", "Picture " + id}, {"descr", image.alt}});
    x_.open("a:graphic").attribute("xmlns:a", "http://schemas.openxmlformats.org/drawingml/2006/main");
    x_.open("a:graphicData").attribute("uri", "http://schemas.openxmlformats.org/drawingml/2006/picture");
    x_.open("pic:pic").attribute("xmlns:pic", "http://schemas.openxmlformats.org/drawingml/2006/picture");
    x_.open("pic:nvPicPr").empty("pic:cNvPr", {{"id", id}, {"name", name}, {"descr", image.alt}}).empty("pic:cNvPicPr").close();
    x_.open("pic:blipFill")
        .empty("a:blip", {{"r:embed", "rIdImage" + id}})
        .open("a:stretch").empty("a:fillRect").close()
        .close();
    x_.open("pic:spPr")
        .open("a:xfrm").empty("a:off", {{"x", "0"}, {"y", "0"}}).empty("a:ext", {{"cx", emu(width)}, {"cy", emu(height)}}).close()
        .open("a:prstGeom").attribute("prst", "rect").empty("a:avLst").close()
        .close();
    x_.close().close().close();  // pic:pic, a:graphicData, a:graphic
    x_.close().close().close();  // wp:inline, w:drawing, w:r
    x_.close();                  // w:p
  }

  // Page size and margins are written in twips; the header, footer and gutter distances are zero.
  void section_properties() {
    const auto page = page_dimensions(doc_.page_size);
    const auto& m = doc_.margins;
    x_.open("w:sectPr")
        .empty("w:pgSz", {{"w:w", twips(page.width)}, {"w:h", twips(page.height)}})
        .empty("w:pgMar", {{"w:top", twips(m.top)},
                           {"w:right", twips(m.right)},
                           {"w:bottom", twips(m.bottom)},
                           {"w:left", twips(m.left)},
                           {"w:header", "0"},
                           {"w:footer", "0"},
                           {"w:gutter", "0"}})
        .close();
  }

  const Document& doc_;
  PaperColors colors_;
  XmlWriter x_;
  std::vector<std::string> links_;
  std::vector<MediaFile> media_;
};

// Latin text uses the theme family; East Asian and complex-script text always use the fixed
// fill-in families.
void fonts(XmlWriter& x, const std::string& family) {
  x.empty("w:rFonts", {{"w:ascii", family}, {"w:hAnsi", family}, {"w:eastAsia", kEastAsianFont},
                       {"w:cs", kComplexScriptFont}});
}

// The style ids defined here (Normal, Title, Heading1, Heading2, ListBullet, Hyperlink) are the
// ones DocumentPart refers to, so renaming only one side leaves paragraphs unstyled. The defaults
// set the body font, the paper-adjusted text colour and size, and 80 twips (4 points) after each
// paragraph.
std::string styles_part(const Theme& t) {
  const PaperColors colors = paper_colors(t);
  XmlWriter x;
  x.open("w:styles").attribute("xmlns:w", kMainNs);
  x.open("w:docDefaults").open("w:rPrDefault").open("w:rPr");
  fonts(x, t.body_font);
  x.empty("w:color", {{"w:val", hex(colors.text)}})
      .empty("w:sz", {{"w:val", half_points(t.body_size)}})
      .empty("w:szCs", {{"w:val", half_points(t.body_size)}});
  x.close().close().open("w:pPrDefault").open("w:pPr").empty("w:spacing", {{"w:after", "80"}}).close().close().close();

  // Every style except the default is based on Normal and is followed by Normal.
  auto paragraph_style = [&](const char* id, const char* name, bool is_default, auto&& body) {
    x.open("w:style").attribute("w:type", "paragraph").attribute("w:styleId", id);
    if (is_default) x.attribute("w:default", "1");
    x.empty("w:name", {{"w:val", name}});
    if (!is_default) x.empty("w:basedOn", {{"w:val", "Normal"}}).empty("w:next", {{"w:val", "Normal"}});
    x.empty("w:qFormat");
    body();
    x.close();
  };
  auto heading_run = [&](double size, const Color& color) {
    x.open("w:rPr");
    fonts(x, t.heading_font);
    x.empty("w:b").empty("w:color", {{"w:val", hex(color)}})
        .empty("w:sz", {{"w:val", half_points(size)}}).empty("w:szCs", {{"w:val", half_points(size)}});
    x.close();
  };
  paragraph_style("Normal", "Normal", true, [] {});
  paragraph_style("Title", "Title", false, [&] {
    // Spacing is in twips: 60 after the title is 3 points; Heading1 has 12 points before and 4
    // after, Heading2 has 6 and 2.
    x.open("w:pPr").empty("w:spacing", {{"w:after", "60"}}).close();
    heading_run(t.name_size, colors.heading);
  });
  paragraph_style("Heading1", "heading 1", false, [&] {
    x.open("w:pPr").empty("w:keepNext").empty("w:spacing", {{"w:before", "240"}, {"w:after", "80"}})
        .empty("w:outlineLvl", {{"w:val", "0"}}).close();
    heading_run(t.heading_size, colors.heading);
  });
  paragraph_style("Heading2", "heading 2", false, [&] {
    x.open("w:pPr").empty("w:keepNext").empty("w:spacing", {{"w:before", "120"}, {"w:after", "40"}})
        .empty("w:outlineLvl", {{"w:val", "1"}}).close();
    // Sub-headings are one point larger than body text and use the text colour rather than the
    // heading colour.
    heading_run(t.body_size + 1, colors.text);
  });
  paragraph_style("ListBullet", "List Bullet", false, [&] {
    x.open("w:pPr").open("w:numPr").empty("w:numId", {{"w:val", "1"}}).close()
        .empty("w:spacing", {{"w:after", "40"}}).close();
  });
  // The character style that hyperlink runs name: accent colour with a single underline.
  x.open("w:style").attribute("w:type", "character").attribute("w:styleId", "Hyperlink")
      .empty("w:name", {{"w:val", "Hyperlink"}})
      .open("w:rPr").empty("w:color", {{"w:val", hex(colors.accent)}}).empty("w:u", {{"w:val", "single"}}).close()
      .close();
  x.close();
  return x.finish();
}

// Defines one abstract bullet list with the theme's bullet glyph, indented 360 twips (18 points)
// with an equal hanging indent so wrapped lines align after the bullet; w:num 1 points at it and
// is the numId that paragraphs use.
std::string numbering_part(const Theme& t) {
  XmlWriter x;
  x.open("w:numbering").attribute("xmlns:w", kMainNs);
  x.open("w:abstractNum").attribute("w:abstractNumId", "0")
      .empty("w:multiLevelType", {{"w:val", "singleLevel"}})
      .open("w:lvl").attribute("w:ilvl", "0")
      .empty("w:start", {{"w:val", "1"}})
      .empty("w:numFmt", {{"w:val", "bullet"}})
      .empty("w:lvlText", {{"w:val", t.bullet}})
      .empty("w:lvlJc", {{"w:val", "left"}})
      .open("w:pPr").empty("w:ind", {{"w:left", "360"}, {"w:hanging", "360"}}).close()
      .close()
      .close();
  x.open("w:num").attribute("w:numId", "1").empty("w:abstractNumId", {{"w:val", "0"}}).close();
  x.close();
  return x.finish();
}

std::string settings_part(const Metadata& m) {
  XmlWriter x;
  // Default tab stops are every 720 twips (36 points); the language is written only when it is
  // set.
  x.open("w:settings").attribute("xmlns:w", kMainNs).empty("w:defaultTabStop", {{"w:val", "720"}});
  if (!m.language.empty()) x.empty("w:themeFontLang", {{"w:val", m.language}});
  x.close();
  return x.finish();
}

// Media are typed by extension, matching the .png and .jpeg names DocumentPart gives them; each
// fixed part that render_docx writes has an override.
std::string content_types_part() {
  XmlWriter x;
  x.open("Types").attribute("xmlns", "http://schemas.openxmlformats.org/package/2006/content-types");
  x.empty("Default", {{"Extension", "rels"}, {"ContentType", "application/vnd.openxmlformats-package.relationships+xml"}});
  x.empty("Default", {{"Extension", "xml"}, {"ContentType", "application/xml"}});
  x.empty("Default", {{"Extension", "jpeg"}, {"ContentType", "image/jpeg"}});
  x.empty("Default", {{"Extension", "png"}, {"ContentType", "image/png"}});
  const std::pair<const char*, const char*> parts[] = {
      {"/word/document.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"},
      {"/word/styles.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"},
      {"/word/numbering.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"},
      {"/word/settings.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"},
      {"/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"},
      {"/docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml"}};
  for (const auto& [name, type] : parts) x.empty("Override", {{"PartName", name}, {"ContentType", type}});
  x.close();
  return x.finish();
}

// The package root points at the main document and at the two property parts.
std::string package_rels_part() {
  XmlWriter x;
  x.open("Relationships").attribute("xmlns", kPackageRelNs);
  x.empty("Relationship", {{"Id", "rId1"},
                           {"Type", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument"},
                           {"Target", "word/document.xml"}});
  x.empty("Relationship", {{"Id", "rId2"},
                           {"Type", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties"},
                           {"Target", "docProps/core.xml"}});
  x.empty("Relationship", {{"Id", "rId3"},
                           {"Type", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties"},
                           {"Target", "docProps/app.xml"}});
  x.close();
  return x.finish();
}

// These ids must match the ones DocumentPart wrote: rIdLinkN and rIdImageN are 1-based positions
// in links and media, in the same order. Hyperlinks are marked as external targets.
std::string document_rels_part(const std::vector<std::string>& links, const std::vector<MediaFile>& media) {
  XmlWriter x;
  x.open("Relationships").attribute("xmlns", kPackageRelNs);
  const std::string base = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  x.empty("Relationship", {{"Id", "rIdStyles"}, {"Type", base + "styles"}, {"Target", "styles.xml"}});
  x.empty("Relationship", {{"Id", "rIdNumbering"}, {"Type", base + "numbering"}, {"Target", "numbering.xml"}});
  x.empty("Relationship", {{"Id", "rIdSettings"}, {"Type", base + "settings"}, {"Target", "settings.xml"}});
  for (std::size_t i = 0; i < links.size(); ++i)
    x.empty("Relationship", {{"Id", "rIdLink" + std::to_string(i + 1)},
                             {"Type", kHyperlinkType},
                             {"Target", links[i]},
                             {"TargetMode", "External"}});
  for (std::size_t i = 0; i < media.size(); ++i)
    x.empty("Relationship", {{"Id", "rIdImage" + std::to_string(i + 1)},
                             {"Type", base + "image"},
                             {"Target", "media/" + media[i].name}});
  x.close();
  return x.finish();
}

std::string core_part(const Metadata& m) {
  XmlWriter x;
  x.open("cp:coreProperties")
      .attribute("xmlns:cp", "http://schemas.openxmlformats.org/package/2006/metadata/core-properties")
      .attribute("xmlns:dc", "http://purl.org/dc/elements/1.1/")
      .attribute("xmlns:dcterms", "http://purl.org/dc/terms/")
      .attribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
  // Empty metadata fields are left out.
  auto element = [&](const char* name, const std::string& value) {
    if (!value.empty()) x.open(name).text(value).close();
  };
  element("dc:title", m.title);
  element("dc:subject", m.subject);
  element("dc:creator", m.author);
  element("cp:keywords", m.keywords);
  element("dc:language", m.language);
  // Dates shorter than 19 characters are dropped. Longer ones keep their first 19 (date and time
  // to the second) and get a "Z", so any fraction or offset is cut off.
  for (const auto& [name, value] : {std::pair{"dcterms:created", m.created}, std::pair{"dcterms:modified", m.modified}})
    if (value.size() >= 19) x.open(name).attribute("xsi:type", "dcterms:W3CDTF").text(value.substr(0, 19) + "Z").close();
  x.close();
  return x.finish();
}

std::string app_part() {
  XmlWriter x;
  x.open("Properties")
      .attribute("xmlns", "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties")
      .open("Application").text("TullyForge").close()
      .close();
  return x.finish();
}

}  // namespace

// write() must run before links() and media() are read, because it fills them; the media bytes are
// read through pointers into document, which stays alive until zip.finish().
std::string render_docx(const Document& document) {
  DocumentPart body(document);
  const std::string document_xml = body.write();
  ZipWriter zip;
  zip.add("[Content_Types].xml", content_types_part());
  zip.add("_rels/.rels", package_rels_part());
  zip.add("word/document.xml", document_xml);
  zip.add("word/_rels/document.xml.rels", document_rels_part(body.links(), body.media()));
  for (const auto& file : body.media()) zip.add("word/media/" + file.name, *file.bytes);
  zip.add("word/styles.xml", styles_part(document.theme));
  zip.add("word/numbering.xml", numbering_part(document.theme));
  zip.add("word/settings.xml", settings_part(document.metadata));
  zip.add("docProps/core.xml", core_part(document.metadata));
  zip.add("docProps/app.xml", app_part());
  return zip.finish();
}

}  // namespace tully::exporter
