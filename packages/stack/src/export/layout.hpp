// Line breaking with pango and pagination. Every block becomes one or more pango layouts; their lines are placed on
// pages one by one, so a block taller than a page still splits and no loop can run forever. The rules:
// - a heading, and an entry's heading lines, never end a page: they move on with the first line that follows;
// - a paragraph or list item of four lines or more keeps two lines on each side of a break;
// - no running headers or footers (parsers mix them into the text), no inserted hyphens, no ligatures in body text
//   (every reader then extracts plain letters);
// - each paragraph takes its own base direction, so a right-to-left paragraph is right-aligned, bullet included.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "export/document.hpp"

typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;

namespace tully::exporter {

struct LayoutDeleter {
  void operator()(PangoLayout* layout) const;
};
using LayoutPtr = std::shared_ptr<PangoLayout>;

// A clickable stretch of a line, in points from the line's left edge.
struct LineLink {
  double x0, x1;
  std::string url;
};

// One placed line of text, or a filled shape (rules, the banner, the page background).
struct PlacedLine {
  LayoutPtr layout;  // null for a shape
  int line_index = 0;
  double x = 0, y = 0;           // the line's logical top-left on the page
  double width = 0, height = 0;  // logical size (a shape's size)
  double baseline = 0;           // from the top of the line
  std::vector<LineLink> links;
  std::string tag;  // structure tag: H1, H2, P, LI; empty for shapes and decoration
  Color fill;       // a shape's colour
  const ImageBlock* image = nullptr;  // a picture filling the shape's box (the document outlives its layout)
};

struct OutlineEntry {
  std::string title;
  int page;  // 1-based
  double x, y;
};

struct LaidOutPage {
  std::vector<PlacedLine> items;
};

struct LaidOutDocument {
  std::vector<LaidOutPage> pages;
  std::vector<OutlineEntry> outline;
  std::vector<std::string> missing_glyphs;  // characters no font could draw, each once, in order of appearance
};

// Lays the document out with `context` (a PangoCairo context whose resolution is 72 dpi: one unit is one point).
LaidOutDocument lay_out(const Document& document, PangoContext* context);

}  // namespace tully::exporter
