// The reading check: does every heading, paragraph and bullet of a document come back, in order, when its PDF is
// read the way a résumé parser reads it (poppler's text, page by page)? Whitespace is ignored, so line wraps and CJK
// text do not matter; inside a paragraph holding right-to-left text the words are compared as a set, because
// extraction reorders mixed-direction lines. Emoji are drawn as images and read back as nothing: they are left out
// of the comparison and reported as a warning.
#pragma once

#include <string>
#include <vector>

#include "export/document.hpp"
#include "export/pdf_renderer.hpp"

namespace tully::exporter {

struct ReadingProblem {
  std::string kind;  // "missing" | "out_of_order" | "no_font" | "no_text"
  std::string section;
  std::string text;
};

struct ReadingWarning {
  std::string kind;  // "emoji"
  std::string text;
};

struct ReadingReport {
  bool readable = false;
  int pages = 0;
  std::vector<ReadingProblem> problems;
  std::vector<ReadingWarning> warnings;
};

// Checks `pdf` (written from `document`) against the document's text. Never throws for anything in the content; a
// PDF that cannot be opened gives readable: false with no_text.
ReadingReport check_reading(const Document& document, const RenderedPdf& pdf);

}  // namespace tully::exporter
