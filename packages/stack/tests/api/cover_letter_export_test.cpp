/*
 * Tests exporting a stored cover letter through the HTTP API as PDF and DOCX. ExportStack starts a
 * keyed stack, creates one letter from kLetter, and `exported` posts option bodies to that
 * letter's export route. The first test reads each template's output back with pdftotext,
 * pdffonts, pdfinfo and pandoc. It checks text order, embedded fonts, response headers, and that
 * only the https link survives as a link. The second test checks refused options, an unknown id,
 * the wrong method, the fallback filename for an empty slug, and that the language setting changes
 * paper size and wording.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <sstream>

#include "support/read_back.hpp"

namespace tully::testing {
namespace {

using nlohmann::json;

// The 422 message in the second test lists these same names in this order, so the two must change
// together.
const char* const kTemplates[] = {"professional", "creative", "gaming", "executive", "technical"};

// Accents, words pango could set with ligatures (fi, ffl), a Japanese paragraph, a link and an unsafe one.
const char* kLetter = R"json({"company": "Café Étoile Studios", "position": "Senior Gameplay Engineer",
  "template": "professional",
  "personalInfo": {"name": "José Ñúñez", "email": "jose@example.com", "linkedin": "https://linkedin.com/in/jose",
                   "website": "javascript:alert(1)"},
  "content": {"signature": "José", "introduction": "Dear hiring team,",
              "body": "I refined the office workflow and its fluffy effects.\nA second line.\n\n日本語の段落です。",
              "conclusion": "Kind regards,"}})json";

// Builds the full month name, the day without zero padding (`%-d`), and the four-digit year. The
// result must match the date the server prints on the letter.
std::string today_in_english() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::strftime(text, sizeof text, "%B %-d, %Y", &local);
  return text;
}

// Members initialise in declaration order, so the stack is running before the POST that creates
// the letter and stores its id.
struct ExportStack {
  KeyedStack stack{"tully-letter-export"};
  std::string id = stack.client.request("POST", "/api/cover-letters", kLetter).json().at("id");
  // The body carries only the export options, such as template and format; the letter itself is
  // the one created above.
  HttpResult exported(const json& body) { return stack.client.post("/api/cover-letters/" + id + "/export", body); }
};

// Returns the pdffonts rows whose embedded column is not "yes", so an empty vector means every
// listed font is embedded.
std::vector<std::string> font_rows_not_embedded(const TempFile& pdf) {
  std::istringstream rows(run_command("pdffonts " + pdf.path()).out);
  std::string row;
  std::getline(rows, row);
  // Two getline calls skip pdffonts' header and dashed underline before the font rows.
  std::getline(rows, row);  // the header and its underline
  std::vector<std::string> bad;
  int fonts = 0;
  while (std::getline(rows, row)) {
    if (row.empty()) continue;
    ++fonts;
    // The pattern is anchored at the row end: the emb, sub and uni columns, then object and
    // generation numbers. This pins "yes" to the emb column and not to a font name.
    if (!std::regex_search(row, std::regex(R"(\s+yes\s+(yes|no)\s+(yes|no)\s+\d+\s+\d+\s*$)"))) bad.push_back(row);
  }
  // Without this marker, a PDF listing no fonts at all would pass as "nothing unembedded".
  if (fonts == 0) bad.push_back("(no fonts)");
  return bad;
}

TEST(CoverLetterExport, EveryTemplateReadsBackInOrderAsPdfAndDocx) {
  ExportStack s;
  // The date, the recipient, then the paragraphs in section → text order (the signature last), lines kept apart.
  const std::vector<std::string> order = {
      "JoséÑúñez", "jose@example.com", without_whitespace(today_in_english()), "CaféÉtoileStudios",
      "ApplicationforSeniorGameplayEngineer", "Dearhiringteam,", "Irefinedtheofficeworkflowanditsfluffyeffects.",
      "Asecondline.", "日本語の段落です。", "Kindregards,", "José"};
  for (const char* name : kTemplates) {
    SCOPED_TRACE(name);
    const auto pdf_answer = s.exported({{"template", name}});
    ASSERT_EQ(pdf_answer.status, 200) << pdf_answer.body;
    EXPECT_EQ(pdf_answer.header("content-type"), "application/pdf");
    // The slug folds accents to ASCII and joins words with hyphens, e.g. "Café Étoile Studios"
    // becomes "Cafe-Etoile-Studios".
    EXPECT_EQ(pdf_answer.header("content-disposition"),
              "attachment; filename=\"cover-letter-Cafe-Etoile-Studios-Senior-Gameplay-Engineer.pdf\"");
    EXPECT_EQ(pdf_answer.header("cache-control"), "no-store");
    TempFile pdf(pdf_answer.body, "pdf");
    std::string missing;
    // `-raw` keeps content-stream order. Whitespace is stripped before matching because line
    // breaks and spacing differ between templates.
    const std::string raw = run_command("pdftotext -raw -enc UTF-8 " + pdf.path() + " -").out;
    EXPECT_TRUE(in_order(without_whitespace(raw), order, &missing)) << missing << " in " << raw;
    EXPECT_EQ(font_rows_not_embedded(pdf), std::vector<std::string>{});
    const std::string urls = run_command("pdfinfo -url " + pdf.path()).out;
    EXPECT_NE(urls.find("https://linkedin.com/in/jose"), std::string::npos) << urls;
    // The javascript website must appear nowhere among the link annotations pdfinfo lists.
    EXPECT_EQ(urls.find("javascript"), std::string::npos) << urls;

    const auto docx_answer = s.exported({{"template", name}, {"format", "docx"}});
    ASSERT_EQ(docx_answer.status, 200) << docx_answer.body;
    EXPECT_EQ(docx_answer.header("content-type"),
              "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    EXPECT_EQ(docx_answer.header("content-disposition"),
              "attachment; filename=\"cover-letter-Cafe-Etoile-Studios-Senior-Gameplay-Engineer.docx\"");
    TempFile docx(docx_answer.body, "docx");
    EXPECT_EQ(invalid_docx_parts(docx), std::vector<std::string>{});
    // The DOCX's plain text must follow the same order as the PDF. `missing` is reused to report
    // the first absent piece.
    EXPECT_TRUE(in_order(without_whitespace(pandoc(docx, "plain")), order, &missing)) << missing;
    const std::string markdown = pandoc(docx, "markdown");
    EXPECT_NE(markdown.find("](https://linkedin.com/in/jose)"), std::string::npos) << markdown;
    EXPECT_EQ(markdown.find("](javascript"), std::string::npos) << "an unsafe address is text, never a link";
  }
}

TEST(CoverLetterExport, ChoicesAreCheckedAnEmptyLetterKeepsItsHeaderAndLanguageSetsPaperAndWords) {
  ExportStack s;
  // A non-string format gets the same message as an unknown string.
  const std::vector<std::pair<json, std::string>> refused = {
      {{{"format", "rtf"}}, "format must be one of: pdf, docx"},
      {{{"format", 3}}, "format must be one of: pdf, docx"},
      {{{"template", "modern"}}, "template must be one of: professional, creative, gaming, executive, technical"},
  };
  for (const auto& [body, message] : refused) {
    const auto result = s.exported(body);
    EXPECT_EQ(result.status, 422) << body;
    EXPECT_EQ(result.json()["message"], message);
  }
  // A well-formed id of no stored letter answers 404, not a validation error.
  EXPECT_EQ(s.stack.client.post("/api/cover-letters/00000000-0000-4000-8000-000000000000/export", json::object()).status,
            404);
  // The export route accepts only POST.
  EXPECT_EQ(s.stack.client.get("/api/cover-letters/" + s.id + "/export").status, 405);

  // This letter has no personal info or content, and its company and position have no letters that
  // fold to ASCII.
  const std::string empty_id =
      s.stack.client.request("POST", "/api/cover-letters", R"({"company": "ΩΩ", "position": "日本"})").json().at("id");
  const auto empty = s.stack.client.post("/api/cover-letters/" + empty_id + "/export", json::object());
  ASSERT_EQ(empty.status, 200) << empty.body;
  // When the slug comes out empty, the filename falls back to the letter id.
  EXPECT_EQ(empty.header("content-disposition"), "attachment; filename=\"cover-letter-" + empty_id + ".pdf\"")
      << "nothing usable in the slug";
  TempFile empty_pdf(empty.body, "pdf");
  // A missing name prints the placeholder "Your Name", and the header still shows the company and
  // position.
  EXPECT_TRUE(in_order(without_whitespace(pdf_text(empty_pdf)), {"YourName", "ΩΩ", "Applicationfor日本"}));

  // pdfinfo reports the page size in points: 612 x 792 is US Letter, 595.28 x 841.89 is A4.
  auto page_size = [&](const HttpResult& result) {
    TempFile pdf(result.body, "pdf");
    return pdfinfo_field(run_command("pdfinfo " + pdf.path()).out, "Page size");
  };
  EXPECT_NE(page_size(s.exported(json::object())).find("612 x 792"), std::string::npos) << "Letter for en-US";
  // The language is a stack-wide setting, so every later export in this test uses fr-FR paper and
  // wording.
  ASSERT_EQ(s.stack.client.put("/api/settings", {{"language", "fr-FR"}}).status, 200);
  const auto french = s.exported(json::object());
  EXPECT_NE(page_size(french).find("595.28 x 841.89"), std::string::npos) << "A4 otherwise";
  TempFile french_pdf(french.body, "pdf");
  EXPECT_NE(without_whitespace(pdf_text(french_pdf)).find("CandidatureaupostedeSeniorGameplayEngineer"),
            std::string::npos);
}

}  // namespace
}  // namespace tully::testing
