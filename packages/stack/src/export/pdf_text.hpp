// Reads a PDF's text back, page by page, in poppler's reading order: what a résumé parser would see.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tully::exporter {

// Each page's text (UTF-8), or nothing when poppler cannot open the file.
std::optional<std::vector<std::string>> pdf_page_texts(std::string_view pdf);

}  // namespace tully::exporter
