/*
 * Turns text into a slug for download names. glib folds it to ASCII in the C locale, and one pass
 * keeps letters and digits while each run of separators becomes a pending hyphen.
 */
#include "export/file_name.hpp"

#include <glib.h>

#include <cctype>

namespace tully::exporter {

std::string ascii_slug(std::string_view text, std::size_t max_length) {
  const std::string source(text);
  gchar* folded = g_str_to_ascii(source.c_str(), "C");
  std::string slug;
  bool hyphen = false;
  for (const char* p = folded; *p != '\0'; ++p) {
    const char c = *p;
    if (std::isalnum(static_cast<unsigned char>(c))) {
      const bool joint = hyphen && !slug.empty();
      // A hyphen is written only before a later kept character, so none ends the slug, and the
      // length check counts it.
      if (slug.size() + (joint ? 2 : 1) > max_length) break;
      if (joint) slug += '-';
      slug += c;
      hyphen = false;
    } else if (c == ' ' || c == '-' || c == '_' || c == '.') {
      hyphen = true;
    }
  }
  g_free(folded);
  return slug;
}

}  // namespace tully::exporter
