/*
 * Helpers for the export document model: packing a colour into a hex value, page sizes in points,
 * and the link check applied before any address is written into an exported file.
 */
#include "export/document.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "util/text.hpp"

namespace tully::exporter {

// Clamps each channel to 0..1 and rounds to 0..255 before packing as 0xRRGGBB: r=1.0, g=0.5, b=0
// gives 255, 128 (127.5 rounds up) and 0, so 0xFF8000.
unsigned Color::to_hex() const {
  auto channel = [](double v) { return static_cast<unsigned>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

// Letter is 612 × 792 points; A4, the only other size, gets its figures.
PageDimensions page_dimensions(PageSize size) {
  return size == PageSize::letter ? PageDimensions{612, 792} : PageDimensions{595.28, 841.89};
}

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals_ascii(text.substr(0, prefix.size()), prefix);
}

// A host name followed by a path: letters, digits, dots and hyphens, with at least one dot before the first '/'.
bool looks_like_bare_address(std::string_view text) {
  const auto end = text.find('/');
  const std::string_view host = text.substr(0, end);
  if (host.empty() || host.find('.') == std::string_view::npos || host.front() == '.') return false;
  for (char c : host)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  return true;
}

}  // namespace

std::string safe_link(const std::string& address) {
  const std::string text = trim(address);
  if (text.empty() || text.size() > 2048) return "";
  for (char c : text)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return "";  // no spaces or controls inside a link
  if (starts_with(text, "https://") || starts_with(text, "http://")) return text.find("://") + 3 < text.size() ? text : "";
  if (starts_with(text, "mailto:") || starts_with(text, "tel:")) return text.find(':') + 1 < text.size() ? text : "";
  if (text.find(':') == std::string::npos && looks_like_bare_address(text)) return "https://" + text;
  return "";
}

}  // namespace tully::exporter
