#include "export/pdf_text.hpp"

#include <poppler-document.h>
#include <poppler-page.h>

#include <memory>

namespace tully::exporter {

std::optional<std::vector<std::string>> pdf_page_texts(std::string_view pdf) {
  // poppler keeps a pointer to the bytes it was given: they stay alive (and unchanged) for the document's lifetime.
  std::vector<char> bytes(pdf.begin(), pdf.end());
  std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!document || document->is_locked()) return std::nullopt;
  std::vector<std::string> pages;
  for (int i = 0; i < document->pages(); ++i) {
    std::unique_ptr<poppler::page> page(document->create_page(i));
    if (!page) {
      pages.emplace_back();
      continue;
    }
    const poppler::byte_array utf8 = page->text().to_utf8();
    pages.emplace_back(utf8.begin(), utf8.end());
  }
  return pages;
}

}  // namespace tully::exporter
