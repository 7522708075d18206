/*
 * Turns a Document into pages of placed lines in two stages. Builder walks the blocks and makes
 * Units: each is either a pango layout carrying attributes and link byte spans, or a plain shape.
 * While it builds them it collects the characters that no font could draw. lines_of cuts each unit
 * into PlacedLines with their link boxes. lay_out then flattens those lines into Slots that carry
 * the keep and spacing rules, fills pages from top to bottom, and moves trailing kept lines on to
 * the next page.
 */
#include "export/layout.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <set>

namespace tully::exporter {

// The shared_ptr deleter: the last Unit or PlacedLine holding a layout drops pango's reference,
// and a null pointer is ignored.
void LayoutDeleter::operator()(PangoLayout* layout) const {
  if (layout != nullptr) g_object_unref(layout);
}

namespace {

constexpr double kBulletIndent = 14;  // points from the bullet to its text
constexpr int kSplitKeep = 2;         // lines kept on each side when a long paragraph splits

double points_of(int pango_units) { return static_cast<double>(pango_units) / PANGO_SCALE; }
// Truncates toward zero; with pango's scale of 1024, 14 points become 14336 units.
int pango_units(double points) { return static_cast<int>(points * PANGO_SCALE); }

// A run of text with its byte range in the layout's text, for attributes and links.
struct Span {
  std::size_t start, end;
  // Points into a Run vector that must outlive the unit; name_runs_storage keeps the ones Builder
  // makes itself.
  const Run* run;
  std::string link;  // the run's link when it is safe, else ""
};

// Control characters other than tab and line break have no glyph: pango would draw them as hex boxes.
std::string drawable(const std::string& text) {
  // Works byte by byte. Every byte of a multi-byte UTF-8 character is 0x80 or above, so only ASCII
  // control bytes go and the text stays valid UTF-8.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t' && c != '\n') || byte == 0x7F) continue;
    out += c;
  }
  return out;
}

// One pango layout to place: a paragraph, a heading, a list item, a line of tags, or a shape.
struct Unit {
  // Shared with each PlacedLine that lines_of cuts from it, so the layout lives on after the unit
  // is gone.
  LayoutPtr layout;
  std::vector<Span> spans;
  double x = 0, width = 0;
  double space_before = 0;
  bool keep_with_next = false;  // every line of it moves on with what follows (headings, entries)
  std::string tag;
  std::string outline;          // a section heading's outline title
  // A shape instead of text.
  bool is_shape = false;
  double shape_height = 0;
  Color fill;
  // Non-null only for a picture; it points at the block inside the document.
  const ImageBlock* image = nullptr;
};

class Builder {
 public:
  // The text column starts at the left margin and is the page width less both side margins: a
  // 595-point page with 50-point margins gives 495.
  Builder(const Document& document, PangoContext* context) : doc_(document), theme_(document.theme), context_(context) {
    const auto page = page_dimensions(document.page_size);
    content_x_ = document.margins.left;
    content_width_ = page.width - document.margins.left - document.margins.right;
  }

  std::vector<Unit> units() {
    // Each block goes, in order, to the add overload for its variant type. units_ is moved out, so
    // this is meant to be called once.
    for (const auto& block : doc_.blocks) std::visit([this](const auto& b) { add(b); }, block);
    return std::move(units_);
  }

  // A copy: each undrawable character once, in order of first appearance across every unit built
  // so far.
  std::vector<std::string> missing_glyphs() const { return missing_; }

 private:
  struct Look {
    std::string family;
    double size;
    bool bold = false;
    bool condensed = false;
    Color color;
    PangoAlignment align = PANGO_ALIGN_LEFT;
    bool ligatures = false;
  };

  // Body text is regular weight in the theme's text colour, left aligned, with ligatures off by
  // the defaults.
  Look body() const { return {theme_.body_font, theme_.body_size, false, false, theme_.text}; }

  // A layout over runs: the runs' looks as attributes, ligatures off (unless asked), no inserted hyphens.
  Unit text_unit(const std::vector<Run>& runs, const Look& look, double x, double width, const std::string& tag) {
    Unit unit;
    unit.x = x;
    unit.width = width;
    unit.tag = tag;
    std::string text;
    for (const auto& run : runs) {
      // Span offsets use the filtered piece's length, so they match the bytes pango receives after
      // control characters are dropped. A link is kept only when safe_link returns something.
      const std::string piece = drawable(run.text);
      unit.spans.push_back({text.size(), text.size() + piece.size(), &run, run.link.empty() ? "" : safe_link(run.link)});
      text += piece;
    }
    PangoLayout* layout = pango_layout_new(context_);
    unit.layout = LayoutPtr(layout, LayoutDeleter{});
    pango_layout_set_width(layout, pango_units(width));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);  // a 10,000-character word still breaks
    pango_layout_set_alignment(layout, look.align);       // flipped by pango for right-to-left paragraphs
    pango_layout_set_auto_dir(layout, TRUE);

    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, look.family.c_str());
    pango_font_description_set_absolute_size(font, look.size * PANGO_SCALE);
    if (look.bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
    if (look.condensed) pango_font_description_set_stretch(font, PANGO_STRETCH_CONDENSED);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);

    // Each attribute covers the byte range [start, end) of the joined text. The first three cover
    // all of it; the loop's attributes cover only their run.
    PangoAttrList* attrs = pango_attr_list_new();
    auto add_attr = [&](PangoAttribute* attr, std::size_t start, std::size_t end) {
      attr->start_index = static_cast<guint>(start);
      attr->end_index = static_cast<guint>(end);
      pango_attr_list_insert(attrs, attr);
    };
    add_attr(pango_attr_insert_hyphens_new(FALSE), 0, text.size());
    if (!look.ligatures) add_attr(pango_attr_font_features_new("liga=0,clig=0,dlig=0"), 0, text.size());
    add_attr(color_attr(look.color), 0, text.size());
    for (const auto& span : unit.spans) {
      if (span.run->bold) add_attr(pango_attr_weight_new(PANGO_WEIGHT_BOLD), span.start, span.end);
      if (span.run->italic) add_attr(pango_attr_style_new(PANGO_STYLE_ITALIC), span.start, span.end);
      if (span.run->color) add_attr(color_attr(*span.run->color), span.start, span.end);
      // Only links that safe_link accepted are underlined, the same spans that lines_of turns into
      // link boxes.
      if (!span.link.empty()) add_attr(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), span.start, span.end);
    }
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    // Runs after text and attributes are set, since the scan reads the shaped glyphs.
    note_missing_glyphs(layout, text);
    return unit;
  }

  static PangoAttribute* color_attr(const Color& c) {
    // Clamps each channel to 0..1 and scales it to 16 bits: 0.5 gives 32767 and 1.2 gives 65535.
    auto channel = [](double v) { return static_cast<guint16>(std::clamp(v, 0.0, 1.0) * 65535); };
    return pango_attr_foreground_new(channel(c.r), channel(c.g), channel(c.b));
  }

  // Pango draws a character that no font has as a box holding its hex code; those read back as hex digits, so they
  // are counted and reported instead.
  void note_missing_glyphs(PangoLayout* layout, const std::string& text) {
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    // Walks every run of every line. At a line's end the iterator yields no run, and continue
    // inside a do-while still advances to the next one.
    do {
      PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
      if (run == nullptr) continue;
      for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
        const PangoGlyph glyph = run->glyphs->glyphs[i].glyph;
        if ((glyph & PANGO_GLYPH_UNKNOWN_FLAG) == 0) continue;
        // The item's byte offset plus the glyph's cluster offset is the character's byte index in
        // text.
        const int index = run->item->offset + run->glyphs->log_clusters[i];
        if (index < 0 || static_cast<std::size_t>(index) >= text.size()) continue;
        const gunichar c = g_utf8_get_char(text.data() + index);
        // Whitespace can be shaped without a glyph, so it is not reported.
        if (c == '\n' || c == '\t' || c == ' ') continue;
        char utf8[8] = {};
        g_unichar_to_utf8(c, utf8);
        // seen_ lasts for the whole document, so each character is reported once.
        if (seen_.insert(utf8).second) missing_.push_back(utf8);
      }
    } while (pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
  }

  // A box with no layout; with a width of 0 it is an invisible spacer that only adds its space and
  // height.
  Unit shape(double height, const Color& fill, double x, double width) {
    Unit unit;
    unit.is_shape = true;
    unit.shape_height = height;
    unit.fill = fill;
    unit.x = x;
    unit.width = width;
    return unit;
  }

  void push(Unit unit, double space_before) {
    unit.space_before = space_before;
    units_.push_back(std::move(unit));
  }

  void add(const HeaderBlock& header) {
    const bool banner = theme_.header == HeaderStyle::banner;
    const PangoAlignment align = theme_.header == HeaderStyle::left ? PANGO_ALIGN_LEFT : PANGO_ALIGN_CENTER;
    const Color name_color = banner ? theme_.banner_text : theme_.heading;
    const Color detail_color = banner ? theme_.banner_text : theme_.muted;
    const double pad = banner ? 12 : 0;
    // Index of the placeholder band, so its box can be filled in once the lines below it exist.
    const std::size_t first = units_.size();
    if (banner) push(shape(0, theme_.banner, 0, 0), 0);  // its height is known once the header is laid out

    // The name is the only text laid out with ligatures on.
    Look name_look{theme_.heading_font, theme_.name_size, true, theme_.condensed_headings, name_color, align, true};
    std::vector<Run> name_runs = {{header.name}};
    Unit name = text_unit(name_runs_storage(std::move(name_runs)), name_look, content_x_ + pad,
                          content_width_ - 2 * pad, "H1");
    push(std::move(name), pad);

    Look detail{theme_.body_font, theme_.body_size, false, false, detail_color, align};
    if (!header.contact.empty()) {
      std::vector<Run> runs;
      for (const auto& item : header.contact) {
        // Separators go only between items, so none leads or trails the line.
        if (!runs.empty()) runs.push_back({"  ·  "});
        runs.push_back(item);
      }
      push(text_unit(name_runs_storage(std::move(runs)), detail, content_x_ + pad, content_width_ - 2 * pad, "P"), 4);
    }
    if (!header.links.empty()) {
      std::vector<Run> runs;
      for (const auto& link : header.links) {
        if (!runs.empty()) runs.push_back({"  ·  "});
        Run run{link.label.empty() ? link.url : link.label};
        run.link = safe_link(link.url);
        // A link is coloured only when safe_link accepts it; otherwise its label shows as plain
        // text.
        if (!run.link.empty()) run.color = banner ? theme_.banner_text : theme_.accent;
        runs.push_back(std::move(run));
      }
      push(text_unit(name_runs_storage(std::move(runs)), detail, content_x_ + pad, content_width_ - 2 * pad, "P"), 2);
    }
    if (banner) {
      // The band's height is both pads plus every header unit after the band with its spacing.
      // With pad 12, a 30-point name spaced 12 and a 14-point contact line spaced 4, it is 24 + 42
      // + 18 = 84.
      double height = 2 * pad;
      for (std::size_t i = first + 1; i < units_.size(); ++i) {
        int w = 0, h = 0;
        pango_layout_get_size(units_[i].layout.get(), &w, &h);
        height += points_of(h) + units_[i].space_before;
      }
      units_[first].shape_height = 0;
      units_[first].x = 0;
      // The band runs across the full page width from x 0, past the side margins.
      units_[first].width = page_dimensions(doc_.page_size).width;
      banner_height_ = height;
      units_[first].fill = theme_.banner;
      units_[first].tag = "banner";
      units_[first].space_before = 0;
      units_[first].shape_height = height;
    }
    if (!banner && theme_.header_rule > 0) push(shape(theme_.header_rule, theme_.rule, content_x_, content_width_), 6);
    // A zero-width spacer carrying 8 points of space before the next block, or none under a band.
    push(shape(0, theme_.page, content_x_, 0), banner ? 0 : 8);
  }

  void add(const HeadingBlock& heading) {
    // Level 1 uses the heading size and colour. Other levels are one point above body size, in the
    // text colour.
    Look look{theme_.heading_font, heading.level == 1 ? theme_.heading_size : theme_.body_size + 1, true,
              theme_.condensed_headings, heading.level == 1 ? theme_.heading : theme_.text};
    std::string text = heading.text;
    if (theme_.uppercase_headings && heading.level == 1) {
      gchar* upper = g_utf8_strup(text.c_str(), -1);
      text = upper;
      g_free(upper);
    }
    // The structure tag is one level below the heading's own, since H1 is the name.
    Unit unit = text_unit(name_runs_storage({{text}}), look, content_x_, content_width_, heading.level == 1 ? "H2" : "H3");
    unit.keep_with_next = true;
    // The outline keeps the text as written, before it is upper-cased.
    if (heading.level == 1) unit.outline = heading.text;
    push(std::move(unit), heading.level == 1 ? 12 : 6);
    if (heading.level == 1 && theme_.heading_rule) {
      // A full-width rule is 0.8 points thick across the column; otherwise it is a 1.6-point stub
      // 48 points wide. It also keeps with next, so the heading, its rule and the first line after
      // stay together.
      Unit rule = shape(theme_.full_width_rule ? 0.8 : 1.6, theme_.rule, content_x_,
                        theme_.full_width_rule ? content_width_ : 48);
      rule.keep_with_next = true;
      push(std::move(rule), 2);
    }
  }

  void add(const EntryBlock& entry) {
    std::vector<Run> title_runs = {{entry.title, true}};
    if (!entry.subtitle.empty()) title_runs.push_back({"  ·  " + entry.subtitle});
    // The link text is shown even when safe_link rejects it, just without colour, underline or
    // link box.
    if (!entry.link.empty()) {
      Run link{"  " + entry.link};
      link.link = safe_link(entry.link);
      if (!link.link.empty()) link.color = theme_.accent;
      title_runs.push_back(std::move(link));
    }
    Unit title = text_unit(name_runs_storage(std::move(title_runs)), body(), content_x_, content_width_, "P");
    title.keep_with_next = true;
    push(std::move(title), 6);
    if (!entry.meta.empty()) {
      Look meta = body();
      meta.color = theme_.muted;
      // Half a point below body size, in the muted colour.
      meta.size = theme_.body_size - 0.5;
      if (theme_.dates_right) meta.align = PANGO_ALIGN_RIGHT;
      Unit line = text_unit(name_runs_storage({{entry.meta}}), meta, content_x_, content_width_, "P");
      line.keep_with_next = true;
      push(std::move(line), 1);
    }
  }

  void add(const ParagraphBlock& paragraph) {
    // Space before is 3 points plus the theme's line gap.
    push(text_unit(paragraph.runs, body(), content_x_, content_width_, "P"), 3 + theme_.line_gap);
  }

  void add(const BulletListBlock& list) {
    bool first = true;
    for (const auto& item : list.items) {
      // A bullet and a tab lead the item. The -14 indent leaves the first line at the column edge
      // and indents wrapped lines by 14. The tab stop at 14 then puts the text after the bullet in
      // line with those wrapped lines.
      std::vector<Run> runs = {{theme_.bullet + "\t"}};
      runs.insert(runs.end(), item.begin(), item.end());
      Unit unit = text_unit(name_runs_storage(std::move(runs)), body(), content_x_, content_width_, "LI");
      pango_layout_set_indent(unit.layout.get(), pango_units(-kBulletIndent));
      PangoTabArray* tabs = pango_tab_array_new_with_positions(1, FALSE, PANGO_TAB_LEFT, pango_units(kBulletIndent));
      pango_layout_set_tabs(unit.layout.get(), tabs);
      pango_tab_array_free(tabs);
      // The first item sits 3 points below what precedes it; later items sit 1.5 below the item
      // before.
      push(std::move(unit), first ? 3 : 1.5);
      first = false;
    }
  }

  void add(const TagListBlock& tags) {
    if (tags.tags.empty()) return;
    std::vector<Run> runs;
    // In the grouped layout the label takes a line of its own; otherwise the tags follow it after
    // a colon.
    if (!tags.label.empty()) runs.push_back({tags.label + (theme_.tags == TagLayout::grouped ? "\n" : ": "), true});
    if (theme_.tags == TagLayout::two_columns) {
      // Two tags a line, the second at the middle: still one reading column, one tag after another.
      for (std::size_t i = 0; i < tags.tags.size(); ++i)
        runs.push_back({tags.tags[i] + (i + 1 == tags.tags.size() ? "" : (i % 2 == 0 ? "\t" : "\n"))});
    } else {
      // Grouped tags are joined by commas, the others by middle dots: A, B and C give "A, B, C" or
      // "A  ·  B  ·  C".
      std::string joined;
      for (const auto& tag : tags.tags) joined += (joined.empty() ? "" : (theme_.tags == TagLayout::grouped ? ", " : "  ·  ")) + tag;
      Run run{joined};
      if (theme_.tags == TagLayout::inline_tags) run.color = theme_.accent;
      runs.push_back(std::move(run));
    }
    Unit unit = text_unit(name_runs_storage(std::move(runs)), body(), content_x_, content_width_, "P");
    // Two columns need one tab stop at half the column width. With no label, tags A, B and C
    // become "A\tB\nC", so B sits at the middle.
    if (theme_.tags == TagLayout::two_columns) {
      PangoTabArray* tabs = pango_tab_array_new_with_positions(1, FALSE, PANGO_TAB_LEFT, pango_units(content_width_ / 2));
      pango_layout_set_tabs(unit.layout.get(), tabs);
      pango_tab_array_free(tabs);
    }
    push(std::move(unit), 3);
  }

  void add(const RuleBlock&) { push(shape(0.8, theme_.muted, content_x_, content_width_), 6); }
  void add(const SpacerBlock& spacer) { push(shape(spacer.height, theme_.page, content_x_, 0), 0); }

  // A picture keeps its aspect within the text column and at most 60 % of the page's height, so it always fits on
  // one page; it moves to the next page whole.
  void add(const ImageBlock& image) {
    // A picture with no pixel size or no bytes is skipped outright.
    if (image.pixel_width <= 0 || image.pixel_height <= 0 || image.bytes.empty()) return;
    const auto page = page_dimensions(doc_.page_size);
    // The width is the requested one, or the column if none is given, and never wider than the
    // column. A 495-point column, a 1000×2000-pixel picture and a 700-point text height give a
    // height of 990, capped at 420, and a width of 495 × 420 / 990 = 210.
    double width = std::min(image.width > 0 ? image.width : content_width_, content_width_);
    double height = width * image.pixel_height / image.pixel_width;
    const double max_height = (page.height - doc_.margins.top - doc_.margins.bottom) * 0.6;
    if (height > max_height) {
      width *= max_height / height;
      height = max_height;
    }
    Unit unit = shape(height, theme_.page, content_x_, width);
    // The image pointer travels with the shape into its PlacedLine; the page-coloured fill sits
    // behind it.
    unit.image = &image;
    unit.tag = "Figure";
    push(std::move(unit), 6);
  }

  // Runs must outlive the layout's spans: keep the ones built here.
  const std::vector<Run>& name_runs_storage(std::vector<Run> runs) {
    // Each vector is boxed, so its address stays put as storage_ grows, and so do the Run pointers
    // in spans.
    storage_.push_back(std::make_unique<std::vector<Run>>(std::move(runs)));
    return *storage_.back();
  }

  const Document& doc_;
  const Theme& theme_;
  PangoContext* context_;
  double content_x_ = 0, content_width_ = 0, banner_height_ = 0;
  std::vector<Unit> units_;
  std::vector<std::unique_ptr<std::vector<Run>>> storage_;
  std::set<std::string> seen_;
  std::vector<std::string> missing_;
};

// The lines of one unit, ready to place.
std::vector<PlacedLine> lines_of(const Unit& unit) {
  // A shape yields a single line with its box. A text unit yields one PlacedLine per pango line,
  // each sharing the layout and naming its line by index.
  std::vector<PlacedLine> lines;
  if (unit.is_shape) {
    PlacedLine shape;
    shape.x = unit.x;
    shape.width = unit.width;
    shape.height = unit.shape_height;
    shape.fill = unit.fill;
    shape.tag = unit.tag;  // "banner" for the header band, "Figure" for a picture
    shape.image = unit.image;
    lines.push_back(std::move(shape));
    return lines;
  }
  PangoLayoutIter* iter = pango_layout_get_iter(unit.layout.get());
  int index = 0;
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
    PlacedLine placed;
    placed.layout = unit.layout;
    placed.line_index = index++;
    // Logical x within the layout, so a right-aligned or right-to-left line starts further right.
    placed.x = unit.x + points_of(logical.x);
    placed.width = points_of(logical.width);
    placed.height = points_of(logical.height);
    // The baseline is measured from the line's own logical top, not from the layout's.
    placed.baseline = points_of(pango_layout_iter_get_baseline(iter) - logical.y);
    placed.tag = unit.tag;
    for (const auto& span : unit.spans) {
      if (span.link.empty()) continue;
      // Clips each link span to this line's bytes, so a link that wraps yields one box on each
      // line it touches.
      const int line_start = line->start_index, line_end = line->start_index + line->length;
      const int start = std::max<int>(line_start, static_cast<int>(span.start));
      const int end = std::min<int>(line_end, static_cast<int>(span.end));
      if (start >= end) continue;
      int x0 = 0, x1 = 0;
      pango_layout_line_index_to_x(line, start, FALSE, &x0);
      pango_layout_line_index_to_x(line, end, FALSE, &x1);
      // min and max keep x0 at the left, since in right-to-left text the end index lies left of
      // the start.
      placed.links.push_back({points_of(std::min(x0, x1)), points_of(std::max(x0, x1)), span.link});
    }
    lines.push_back(std::move(placed));
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  return lines;
}

struct Slot {
  // One line in the flattened sequence. Only a unit's first line carries its spacing and outline
  // title.
  PlacedLine line;
  bool keep_with_next;
  double space_before;
  std::string outline;
};

}  // namespace

LaidOutDocument lay_out(const Document& document, PangoContext* context) {
  Builder builder(document, context);
  // The builder lives to the end of the call, so the Run storage behind the spans lasts while
  // lines_of reads them.
  const std::vector<Unit> units = builder.units();

  // Flatten into lines with their keep rules.
  std::vector<Slot> slots;
  for (const auto& unit : units) {
    auto lines = lines_of(unit);
    const int count = static_cast<int>(lines.size());
    for (int i = 0; i < count; ++i) {
      const bool long_block = count >= 2 * kSplitKeep;
      const bool keep = unit.keep_with_next || (long_block && (i < kSplitKeep - 1 || i >= count - kSplitKeep));
      // A kept unit's last line keeps too, which ties it to the next unit's first line.
      slots.push_back({std::move(lines[i]), keep && (unit.keep_with_next || i + 1 < count),
                       i == 0 ? unit.space_before : 0.0, i == 0 ? unit.outline : ""});
    }
  }

  const auto page = page_dimensions(document.page_size);
  // y is the next free position, measured from the page's top edge; lines fill the space between
  // top and bottom.
  const double top = document.margins.top, bottom = page.height - document.margins.bottom;
  LaidOutDocument out;
  std::vector<Slot*> current;  // the slots on the page being filled
  double y = top;

  // Copies the page's lines out and records an outline entry for each section heading on it,
  // numbered 1-based from the count of pages already closed.
  auto close_page = [&] {
    LaidOutPage laid;
    for (Slot* s : current) {
      laid.items.push_back(s->line);
      if (!s->outline.empty())
        out.outline.push_back({s->outline, static_cast<int>(out.pages.size()) + 1, s->line.x, s->line.y});
    }
    out.pages.push_back(std::move(laid));
    current.clear();
    y = top;
  };
  auto place = [&](Slot& slot) {
    // The first line on a page drops its space before.
    if (!current.empty()) y += slot.space_before;
    // The header band starts at the page's top edge.
    slot.line.y = slot.line.tag == "banner" ? 0 : y;
    // Lines after the band start at its bottom edge.
    if (slot.line.tag == "banner") y = slot.line.height;
    else y += slot.line.height;
    current.push_back(&slot);
  };

  // Pointers into slots stay valid because the vector is not resized after this point.
  for (auto& slot : slots) {
    const double needed = (current.empty() ? 0 : slot.space_before) + slot.line.height;
    // A page always takes its first line, so even a line taller than the page is placed and the
    // loop moves on.
    if (!current.empty() && y + needed > bottom) {
      // Lines that must stay with what follows move on with it, unless that would empty the page.
      std::vector<Slot*> carried;
      // Trailing kept lines are carried over, but at least one stays so the old page is never
      // empty. For example, a heading and its rule at a page's foot move down with the first line
      // of body text.
      while (current.size() > 1 && current.back()->keep_with_next) {
        carried.insert(carried.begin(), current.back());
        current.pop_back();
      }
      close_page();
      // Carried lines keep their order on the new page, and the first of them loses its space
      // before.
      for (Slot* s : carried) place(*s);
    }
    place(slot);
  }
  // An empty document still gets one blank page.
  if (!current.empty() || out.pages.empty()) close_page();
  out.missing_glyphs = builder.missing_glyphs();
  return out;
}

}  // namespace tully::exporter
