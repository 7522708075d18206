/*
 * Compares what poppler extracts from a rendered PDF with the texts the document shows.
 * check_reading joins every page's text through comparable, which drops whitespace and emoji and
 * applies NFKC. It then walks expected_texts in document order, searching each text from a cursor
 * just past the previous match: found later is fine, found only earlier is out_of_order, and not
 * found is missing. Texts holding right-to-left characters are checked word by word instead.
 * readable is true only when no problem was recorded, and emoji produce warnings only.
 */
#include "export/reading_check.hpp"

#include <glib.h>

#include <algorithm>

#include "export/pdf_text.hpp"

namespace tully::exporter {

namespace {

constexpr std::size_t kQuoteLength = 120;  // how much of a failing text a problem quotes

struct Expected {
  std::string section;
  std::string text;  // as written, for the report
};

bool is_emoji(gunichar c) {
  return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) || c == 0xFE0F || c == 0x200D ||
         (c >= 0x1F1E6 && c <= 0x1F1FF) || (c >= 0xE0020 && c <= 0xE007F);
}

bool is_right_to_left(gunichar c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

// The text without whitespace and emoji (what extraction can give back), in NFKC so presentation forms compare equal.
std::string comparable(const std::string& text, bool* had_emoji = nullptr) {
  std::string kept;
  for (const gchar* p = text.c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (g_unichar_isspace(c)) continue;
    if (is_emoji(c)) {
      if (had_emoji) *had_emoji = true;
      continue;
    }
    kept.append(p, g_utf8_next_char(p) - p);
  }
  // G_NORMALIZE_ALL_COMPOSE is NFKC; when glib returns null, as for invalid UTF-8, the
  // unnormalised text is used instead.
  gchar* normal = g_utf8_normalize(kept.c_str(), -1, G_NORMALIZE_ALL_COMPOSE);
  std::string out = normal ? normal : kept;
  g_free(normal);
  return out;
}

bool has_right_to_left(const std::string& text) {
  for (const gchar* p = text.c_str(); *p != '\0'; p = g_utf8_next_char(p))
    if (is_right_to_left(g_utf8_get_char(p))) return true;
  return false;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  for (const gchar* p = text.c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
    if (g_unichar_isspace(g_utf8_get_char(p))) {
      // Each word goes through comparable, so a word made only of emoji comes out empty;
      // check_reading skips those.
      if (!word.empty()) out.push_back(comparable(word));
      word.clear();
    } else {
      word.append(p, g_utf8_next_char(p) - p);
    }
  }
  if (!word.empty()) out.push_back(comparable(word));
  return out;
}

std::string joined(const std::vector<Run>& runs) {
  std::string text;
  for (const auto& r : runs) text += r.text;
  return text;
}

std::string quote(const std::string& text) {
  if (text.size() <= kQuoteLength) return text;
  // Cuts at 120 bytes, stepping back over UTF-8 continuation bytes so no character is split: if
  // byte 120 is the second byte of a character starting at 119, the cut falls at 119.
  std::size_t end = kQuoteLength;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + "…";
}

// Every text the document shows, in reading order, with the section it belongs to.
std::vector<Expected> expected_texts(const Document& document) {
  std::vector<Expected> out;
  std::string section;
  auto add = [&](const std::string& text) {
    // Empty fields add nothing, so a missing subtitle or meta never counts as missing.
    if (!text.empty()) out.push_back({section, text});
  };
  for (const auto& block : document.blocks) {
    if (const auto* h = std::get_if<HeaderBlock>(&block)) {
      add(h->name);
      for (const auto& r : h->contact) add(r.text);
      for (const auto& l : h->links) add(l.label.empty() ? l.url : l.label);
    } else if (const auto* h = std::get_if<HeadingBlock>(&block)) {
      // section follows the latest level-1 heading and is set before that heading itself is added;
      // texts before the first one have an empty section.
      if (h->level == 1) section = h->text;
      if (document.theme.uppercase_headings && h->level == 1) {
        gchar* upper = g_utf8_strup(h->text.c_str(), -1);  // drawn in capitals, so read back in capitals
        add(upper);
        g_free(upper);
      } else {
        add(h->text);
      }
    } else if (const auto* e = std::get_if<EntryBlock>(&block)) {
      add(e->title);
      add(e->subtitle);
      add(e->meta);
    } else if (const auto* p = std::get_if<ParagraphBlock>(&block)) {
      add(joined(p->runs));
    } else if (const auto* l = std::get_if<BulletListBlock>(&block)) {
      for (const auto& item : l->items) add(joined(item));
    } else if (const auto* t = std::get_if<TagListBlock>(&block)) {
      add(t->label);
      for (const auto& tag : t->tags) add(tag);
    }
  }
  return out;
}

}  // namespace

ReadingReport check_reading(const Document& document, const RenderedPdf& pdf) {
  ReadingReport report;
  report.pages = pdf.pages;
  const auto pages = pdf_page_texts(pdf.bytes);
  std::string text;
  if (pages)
    for (const auto& page : *pages) text += comparable(page);
  // An unopenable PDF, or one with no extractable text, gives the single no_text problem, and
  // readable stays false.
  if (!pages || text.empty()) {
    report.problems.push_back({"no_text", "", "The PDF has no readable text."});
    return report;
  }
  // Glyphs no font could draw are problems too, so they alone make the report unreadable.
  for (const auto& c : pdf.missing_glyphs) report.problems.push_back({"no_font", "", c});

  std::size_t cursor = 0;
  for (const auto& item : expected_texts(document)) {
    bool had_emoji = false;
    const std::string wanted = comparable(item.text, &had_emoji);
    if (had_emoji) report.warnings.push_back({"emoji", quote(item.text)});
    if (wanted.empty()) continue;
    // Right-to-left texts are searched word by word anywhere in the text and never move the
    // cursor; the first absent word reports the whole text once.
    if (has_right_to_left(item.text)) {
      for (const auto& word : words(item.text)) {
        if (!word.empty() && text.find(word) == std::string::npos) {
          report.problems.push_back({"missing", item.section, quote(item.text)});
          break;
        }
      }
      continue;
    }
    // Searching from the cursor enforces order: with extracted text AliceEngineer and expected
    // Engineer then Alice, Engineer matches and moves the cursor to 13, then Alice is found only
    // before it and is out_of_order.
    const std::size_t found = text.find(wanted, cursor);
    if (found != std::string::npos) {
      cursor = found + wanted.size();
    } else if (text.find(wanted) != std::string::npos) {
      report.problems.push_back({"out_of_order", item.section, quote(item.text)});
    } else {
      report.problems.push_back({"missing", item.section, quote(item.text)});
    }
  }
  report.readable = report.problems.empty();
  return report;
}

}  // namespace tully::exporter
