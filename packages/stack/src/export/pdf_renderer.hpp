// Writes a document as a PDF into memory with cairo: real text with embedded font subsets, clickable links, the
// metadata, a tagged structure (H1, H2, P, LI) and an outline entry per section. The whole file is built before
// anything is returned, so a failure never leaves half a file.
#pragma once

#include <string>
#include <vector>

#include "export/document.hpp"
#include "export/render_failure.hpp"

namespace tully::exporter {

struct RenderedPdf {
  std::string bytes;
  int pages = 0;
  std::vector<std::string> missing_glyphs;  // characters no font could draw
};

// Throws RenderFailure when cairo or pango fails.
RenderedPdf render_pdf(const Document& document);

// Only lays the document out and counts its pages (the page limit, the length rule of the score).
int count_pages(const Document& document);

}  // namespace tully::exporter
