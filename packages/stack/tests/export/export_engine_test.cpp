/*
 * Renders small documents to PDF and DOCX through the exporter, then reads the produced files back
 * with pdfinfo, pdffonts, pandoc and the read_back helpers to check their text, metadata, links,
 * page breaks and glyph reporting. base_document, sections_document and paragraphs_document build
 * the inputs. Each input starts from a themed document whose blocks[0] is a HeaderBlock, and later
 * builders reach it through std::get. The ReadingCheck tests give check_reading a matching render,
 * a render of a reordered document, or bytes without a text layer, and compare the problem and
 * warning kinds it reports.
 */
#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <functional>
#include <regex>
#include <sstream>

#include "export/docx_writer.hpp"
#include "export/pdf_renderer.hpp"
#include "export/reading_check.hpp"
#include "export/themes.hpp"
#include "support/read_back.hpp"

namespace tully::testing {
namespace {

namespace ex = tully::exporter;

// Every builder starts here, so blocks[0] is always the HeaderBlock with the given name. The title
// is the name plus a fixed suffix, which the PDF and DOCX metadata checks compare against exactly.
ex::Document base_document(const std::string& name) {
  ex::Document doc;
  doc.theme = ex::theme_named("modern");
  doc.metadata.title = name + " – Test";
  doc.metadata.author = name;
  // Both timestamps share one fixed value, so the output does not depend on the clock.
  doc.metadata.created = doc.metadata.modified = "2026-03-01T09:00:00.000Z";
  doc.blocks.push_back(ex::HeaderBlock{name, {}, {}});
  return doc;
}

ex::Document sections_document(ex::PageSize size) {
  ex::Document doc = base_document("Ada Quill");
  doc.page_size = size;
  // The header reference into blocks stays valid only until a push_back reallocates the vector, so
  // every edit through it happens before the first push_back below.
  auto& header = std::get<ex::HeaderBlock>(doc.blocks[0]);
  ex::Run email{"ada@example.com"};
  // This mailto: link is looked for both in the PDF's URL list and as an autolink in the DOCX
  // markdown.
  email.link = "mailto:ada@example.com";
  header.contact = {email, {"Lyon"}};
  header.links = {{"GitHub", "https://github.com/ada"}};
  doc.blocks.push_back(ex::HeadingBlock{"Experience", 1});
  doc.blocks.push_back(ex::EntryBlock{"Gameplay Programmer", "Northwind Games", "Mar 2021 – Present", ""});
  // Each bullet item is a list of runs; the inner braces make one run per item.
  doc.blocks.push_back(ex::BulletListBlock{{{{"Built the combat system"}}, {{"Cut load times by 40%"}}}});
  doc.blocks.push_back(ex::HeadingBlock{"Education", 1});
  doc.blocks.push_back(ex::EntryBlock{"BSc Computing", "City University", "2018", ""});
  doc.blocks.push_back(ex::HeadingBlock{"Skills", 1});
  doc.blocks.push_back(ex::TagListBlock{"Technical", {"C++", "Lua", "Unreal Engine"}});
  return doc;
}

// The layout is fixed: the heading "Summary" sits at blocks[1], and one single-run paragraph per
// string follows from blocks[2] on. The ReadingCheck swap of blocks[1] and blocks[2] depends on
// this.
ex::Document paragraphs_document(const std::vector<std::string>& paragraphs) {
  ex::Document doc = base_document("Script Check");
  doc.blocks.push_back(ex::HeadingBlock{"Summary", 1});
  for (const auto& text : paragraphs) doc.blocks.push_back(ex::ParagraphBlock{{{text}}});
  return doc;
}

// Each case is held to one expected sequence in both formats. The expectations carry no spaces
// ("Only Name" becomes "OnlyName") because the extracted text is also passed through
// without_whitespace.
TEST(ExportEngine, DocumentsReadBackWithTheirTextInOrderAsPdfAndDocx) {
  struct Case {
    const char* what;
    ex::Document document;
    std::vector<std::string> expected;  // in reading order, whitespace ignored
  };
  // This word has no break point, so it must be wrapped or split by force; the case only looks for
  // an eight-letter prefix of it.
  const std::string long_word(10000, 'w');
  const std::vector<Case> cases = {
      {"a name only", base_document("Only Name"), {"OnlyName"}},
      {"sections", sections_document(ex::PageSize::a4),
       {"AdaQuill", "ada@example.com", "Experience", "GameplayProgrammer", "NorthwindGames", "Builtthecombatsystem",
        "Cutloadtimesby40%", "Education", "BScComputing", "Skills", "C++"}},
      {"ligature words", paragraphs_document({"office efficient fluffy"}), {"officeefficientfluffy"}},
      {"CJK", paragraphs_document({"日本語のテキストです"}), {"日本語のテキストです"}},
      {"control characters and a 10,000-character word",
       paragraphs_document({std::string("tab\there \x01\x02 bell\x07 end"), long_word}), {"tab", "end", "wwwwwwww"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ex::RenderedPdf pdf = ex::render_pdf(c.document);
    // missing_glyphs lists the characters no font could draw; every case here must draw all of its
    // characters.
    EXPECT_EQ(pdf.missing_glyphs, std::vector<std::string>{});
    TempFile pdf_file(pdf.bytes, "pdf");
    // missing is shared by both in_order calls below and only serves the failure messages that
    // name what was not found.
    std::string missing;
    EXPECT_TRUE(in_order(without_whitespace(pdf_text(pdf_file)), c.expected, &missing)) << "PDF lacks " << missing;

    TempFile docx(ex::render_docx(c.document), "docx");
    // Every part of the DOCX package must pass the invalid_docx_parts check before its text is
    // compared.
    EXPECT_EQ(invalid_docx_parts(docx), std::vector<std::string>{});
    // pandoc's plain-text output is the DOCX counterpart of pdf_text, so both formats go through
    // the same whitespace stripping and ordering check.
    EXPECT_TRUE(in_order(without_whitespace(pandoc(docx, "plain")), c.expected, &missing)) << "DOCX lacks " << missing;
  }
}

TEST(ExportEngine, PdfCarriesLinksMetadataEmbeddedSubsetsAndThePageSize) {
  // The dimension strings are what pdfinfo prints for A4 and US Letter, in points.
  for (const auto& [size, dimensions] : {std::pair{ex::PageSize::a4, "595.28 x 841.89 pts"},
                                         std::pair{ex::PageSize::letter, "612 x 792 pts"}}) {
    TempFile pdf(ex::render_pdf(sections_document(size)).bytes, "pdf");
    const std::string info = run_command("pdfinfo " + pdf.path()).out;
    EXPECT_EQ(pdfinfo_field(info, "Title"), "Ada Quill – Test");
    EXPECT_EQ(pdfinfo_field(info, "Author"), "Ada Quill");
    EXPECT_EQ(pdfinfo_field(info, "Creator"), "TullyForge");
    // pdfinfo reports "Tagged: yes" only when the PDF carries a structure tree.
    EXPECT_EQ(pdfinfo_field(info, "Tagged"), "yes");
    EXPECT_NE(pdfinfo_field(info, "Page size").find(dimensions), std::string::npos) << info;

    const std::string urls = run_command("pdfinfo -url " + pdf.path()).out;
    EXPECT_NE(urls.find("mailto:ada@example.com"), std::string::npos) << urls;
    EXPECT_NE(urls.find("https://github.com/ada"), std::string::npos) << urls;

    // Every font is embedded as a subset: pdffonts' "emb" and "sub" columns say yes on each row.
    const std::string fonts = run_command("pdffonts " + pdf.path()).out;
    std::istringstream rows(fonts);
    std::string row;
    int checked = 0;
    // The first two lines that pdffonts prints are the column header and its underline, so they
    // are read and discarded.
    std::getline(rows, row);
    std::getline(rows, row);  // the header and its underline
    while (std::getline(rows, row)) {
      if (row.empty()) continue;
      // The regex anchors on the row's last columns: emb and sub must both be yes, uni may be yes
      // or no, followed by the object and generation numbers.
      EXPECT_TRUE(std::regex_search(row, std::regex(R"(\s+yes\s+yes\s+(yes|no)\s+\d+\s+\d+\s*$)"))) << row;
      ++checked;
    }
    // Requiring at least one row keeps the loop from passing when pdffonts lists no fonts at all.
    EXPECT_GT(checked, 0);
  }
}

TEST(ExportEngine, UnsafeLinksAreTextNeverLinks) {
  ex::Document doc = base_document("Link Check");
  auto& header = std::get<ex::HeaderBlock>(doc.blocks[0]);
  header.links = {{"Bad script", "javascript:alert(1)"}, {"Local file", "file:///etc/passwd"},
                  {"Data", "data:text/html,hi"}, {"Bare", "github.com/ada"}};
  ex::Run run{"click me"};
  run.link = "javascript:alert(2)";
  doc.blocks.push_back(ex::ParagraphBlock{{run}});

  TempFile pdf(ex::render_pdf(doc).bytes, "pdf");
  const std::string urls = run_command("pdfinfo -url " + pdf.path()).out;
  EXPECT_EQ(urls.find("javascript"), std::string::npos) << urls;
  EXPECT_EQ(urls.find("file:"), std::string::npos) << urls;
  EXPECT_EQ(urls.find("data:"), std::string::npos) << urls;
  EXPECT_NE(urls.find("https://github.com/ada"), std::string::npos) << "a bare address gets https://";
  // The run's link is dropped, but its text must still be drawn.
  EXPECT_NE(without_whitespace(pdf_text(pdf)).find("clickme"), std::string::npos) << "the text stays";

  TempFile docx(ex::render_docx(doc), "docx");
  // DOCX hyperlink targets are stored in the document's relationships part, so only that part is
  // searched.
  const std::string rels = docx_part(docx, "word/_rels/document.xml.rels");
  EXPECT_EQ(rels.find("javascript"), std::string::npos);
  EXPECT_EQ(rels.find("file:"), std::string::npos);
  EXPECT_NE(rels.find("https://github.com/ada"), std::string::npos);
}

// Twelve sections of six wrapping bullets each, then a heading followed by one bullet of 1,500
// words, make the render run to at least three pages.
TEST(ExportEngine, LongContentSplitsAcrossPagesAndNoPageEndsWithAHeading) {
  ex::Document doc = base_document("Page Breaks");
  std::vector<std::string> headings;
  for (int section = 1; section <= 12; ++section) {
    headings.push_back("Section" + std::to_string(section));
    doc.blocks.push_back(ex::HeadingBlock{"Section " + std::to_string(section), 1});
    ex::BulletListBlock list;
    for (int i = 0; i < 6; ++i)
      list.items.push_back({{"A long bullet that wraps over several lines of the page to push the next heading "
                             "towards the bottom edge, item " + std::to_string(section) + "." + std::to_string(i)}});
    doc.blocks.push_back(std::move(list));
  }
  std::string page_long;
  for (int i = 0; i < 1500; ++i) page_long += "word" + std::to_string(i) + " ";
  doc.blocks.push_back(ex::HeadingBlock{"Final", 1});
  doc.blocks.push_back(ex::BulletListBlock{{{{page_long}}}});  // a bullet longer than a page

  const ex::RenderedPdf rendered = ex::render_pdf(doc);
  // The ASSERT ends the test here if the render came out shorter, so the page loop never checks a
  // too-short layout.
  ASSERT_GE(rendered.pages, 3);
  TempFile pdf(rendered.bytes, "pdf");
  // The last non-blank line of each page, with its whitespace stripped, is kept. It must not be a
  // heading, meaning a heading has to move to the next page together with its content.
  for (int page = 1; page <= rendered.pages; ++page) {
    std::string text = pdf_text(pdf, page);
    std::istringstream lines(text);
    std::string line, last;
    while (std::getline(lines, line))
      if (!without_whitespace(line).empty()) last = without_whitespace(line);
    // rfind with position 0 only matches at the start, so this works as a starts-with test for
    // "Section".
    EXPECT_FALSE(last.rfind("Section", 0) == 0 || last == "Final") << "page " << page << " ends with " << last;
  }
  // The last word of the oversized bullet must be present, so the bullet continued across pages
  // instead of being cut off.
  EXPECT_NE(without_whitespace(pdf_text(pdf)).find("word1499"), std::string::npos);
}

TEST(ExportEngine, RightToLeftScriptsComeBackAsTheirCharacters) {
  const ex::Document doc = paragraphs_document({"مرحبا بالعالم", "שלום עולם", "• עברית שלום and العربية مرحبا"});
  const ex::RenderedPdf pdf = ex::render_pdf(doc);
  EXPECT_EQ(pdf.missing_glyphs, std::vector<std::string>{});
  TempFile file(pdf.bytes, "pdf");
  const std::string text = without_whitespace(pdf_text(file));
  // Extraction may reorder mixed-direction words (and space their letters), so each word is looked for on its own.
  for (const char* word : {"مرحبا", "بالعالم", "שלום", "עולם", "עברית", "العربية", "and"})
    EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
  // A run of four hex digits would be a fallback box printed in place of a glyph. None of the
  // input words contain digits or the capitals A to F, so any match comes from the render.
  EXPECT_FALSE(std::regex_search(text, std::regex("[0-9A-F]{4}"))) << "no hex boxes: " << text;
}

TEST(ExportEngine, EmojiRenderAndCharactersWithoutAFontAreReported) {
  // Emoji only need to produce output; they are not checked as missing glyphs here.
  const ex::RenderedPdf emoji = ex::render_pdf(paragraphs_document({"Ship it 🎮 now"}));
  EXPECT_GT(emoji.bytes.size(), 0u);
  const ex::RenderedPdf unknown = ex::render_pdf(paragraphs_document({"private \U000F0041 use"}));
  // The private-use character must be reported once and on its own, with no other characters
  // listed.
  EXPECT_EQ(unknown.missing_glyphs, std::vector<std::string>{"\U000F0041"});
}

TEST(ExportEngine, DocxBulletsAndLinksComeBackAsListsAndLinks) {
  TempFile docx(ex::render_docx(sections_document(ex::PageSize::letter)), "docx");
  const std::string markdown = pandoc(docx, "markdown");
  // A bullet must come back as a markdown "-" item at the start of a line, not as a plain
  // paragraph.
  EXPECT_TRUE(std::regex_search(markdown, std::regex(R"((^|\n)-\s+Built the combat system)"))) << markdown;
  EXPECT_TRUE(std::regex_search(markdown, std::regex(R"((^|\n)-\s+Cut load times by 40)"))) << markdown;
  EXPECT_NE(markdown.find("](https://github.com/ada)"), std::string::npos) << markdown;
  // The email run's mailto: link is expected as pandoc's angle-bracket autolink of the address.
  EXPECT_NE(markdown.find("<ada@example.com>"), std::string::npos) << "a mailto: link: " << markdown;
  const std::string core = docx_part(docx, "docProps/core.xml");
  EXPECT_NE(core.find("<dc:title>Ada Quill – Test</dc:title>"), std::string::npos) << core;
  EXPECT_NE(core.find("<dc:creator>Ada Quill</dc:creator>"), std::string::npos);
  // 12240 by 15840 twentieths of a point is 8.5 by 11 inches, the Letter size the document was
  // built with.
  EXPECT_NE(docx_part(docx, "word/document.xml").find(R"(<w:pgSz w:w="12240" w:h="15840"/>)"), std::string::npos);
}

// Turns each problem into "kind:text" so a failed expectation prints every problem in one readable
// list.
std::vector<std::string> problem_kinds(const ex::ReadingReport& report) {
  std::vector<std::string> kinds;
  for (const auto& p : report.problems) kinds.push_back(p.kind + ":" + p.text);
  return kinds;
}

TEST(ReadingCheck, PassesOnGoodDocumentsAndNamesWhatFails) {
  for (const auto& doc : {sections_document(ex::PageSize::a4), paragraphs_document({"日本語のテキストです"}),
                          paragraphs_document({"• עברית שלום and العربية مرحبا"})}) {
    const ex::ReadingReport report = ex::check_reading(doc, ex::render_pdf(doc));
    EXPECT_TRUE(report.readable) << ::testing::PrintToString(problem_kinds(report));
    // Each of these documents fits on a single page.
    EXPECT_EQ(report.pages, 1);
  }

  // A paragraph placed before its heading: the file read back does not follow the document.
  ex::Document written = paragraphs_document({"Body text of the summary"});
  ex::Document swapped = written;
  // After the swap, the paragraph comes before its "Summary" heading. check_reading compares that
  // render against the unswapped document, so only the paragraph is reported as out_of_order.
  std::swap(swapped.blocks[1], swapped.blocks[2]);
  const ex::ReadingReport order = ex::check_reading(written, ex::render_pdf(swapped));
  EXPECT_FALSE(order.readable);
  EXPECT_EQ(problem_kinds(order), std::vector<std::string>{"out_of_order:Body text of the summary"});

  const ex::Document no_font_doc = paragraphs_document({"private \U000F0041 use"});
  const ex::ReadingReport no_font = ex::check_reading(no_font_doc, ex::render_pdf(no_font_doc));
  ASSERT_FALSE(no_font.problems.empty());
  EXPECT_EQ(no_font.problems[0].kind, "no_font");
  EXPECT_EQ(no_font.problems[0].text, "\U000F0041");

  // A RenderedPdf built from raw bytes, with one page and no missing glyphs. Bytes that are not a
  // PDF give no_text as the first problem.
  const ex::ReadingReport no_text = ex::check_reading(written, ex::RenderedPdf{"not a PDF at all", 1, {}});
  EXPECT_FALSE(no_text.readable);
  EXPECT_EQ(no_text.problems.at(0).kind, "no_text");

  const ex::Document emoji = paragraphs_document({"Ship it 🎮 now"});
  const ex::ReadingReport warned = ex::check_reading(emoji, ex::render_pdf(emoji));
  EXPECT_TRUE(warned.readable) << ::testing::PrintToString(problem_kinds(warned));
  // An emoji makes one warning but leaves the document readable.
  ASSERT_EQ(warned.warnings.size(), 1u);
  EXPECT_EQ(warned.warnings[0].kind, "emoji");
}

// The document's text drawn as outlines (paths, no text layer): it looks right, but a parser reads nothing.
std::string outline_pdf(const ex::Document& document) {
  // Only paragraph runs are gathered, one per line; the header and the heading are left out.
  std::string text;
  for (const auto& block : document.blocks)
    if (const auto* paragraph = std::get_if<ex::ParagraphBlock>(&block))
      for (const auto& run : paragraph->runs) text += run.text + "\n";
  std::string bytes;
  // The write callback appends each chunk that Cairo emits to the std::string passed in as the
  // closure. The page is 595 by 842 points, about A4.
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes, 595, 842);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  pango_layout_set_text(layout, text.c_str(), -1);
  cairo_move_to(cr, 50, 50);
  // pango_cairo_layout_path adds the glyph outlines to the current path instead of drawing text,
  // and cairo_fill paints them. The page therefore holds shapes and no text objects.
  pango_cairo_layout_path(cr, layout);
  cairo_fill(cr);
  g_object_unref(layout);
  cairo_destroy(cr);
  // Finishing the surface flushes the rest of the PDF through the callback into bytes. Without
  // this step, or if bytes were read before it, the file would be incomplete.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return bytes;
}

TEST(ReadingCheck, TextDrawnAsOutlinesIsNoText) {
  const ex::Document doc = paragraphs_document({"Built the combat system", "Shipped two titles"});
  // The page count of 1 matches the single page that outline_pdf draws.
  const ex::ReadingReport report = ex::check_reading(doc, ex::RenderedPdf{outline_pdf(doc), 1, {}});
  EXPECT_FALSE(report.readable);
  ASSERT_FALSE(report.problems.empty());
  EXPECT_EQ(report.problems[0].kind, "no_text") << ::testing::PrintToString(problem_kinds(report));
}

}  // namespace
}  // namespace tully::testing
