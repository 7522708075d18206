/*
 * Tests résumé export end to end against a running stack. Each test builds an ExportStack, which
 * creates one résumé from fixture_resume. The test then posts export or reading-check requests and
 * inspects the returned PDF or DOCX with external tools such as pdftoppm, pdfinfo and pandoc. The
 * pixel helpers turn a rendered first page into raw greyscale bytes, so templates can be compared
 * by how much of the page differs and how dark it is. Other tests cover request validation, page
 * size chosen from settings, limits on stored content and concurrent exports.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>

#include "support/read_back.hpp"

namespace tully::testing {
namespace {

using nlohmann::json;

// Order matters here. The template test keeps one page per entry in this order, so index 0 is
// modern and index 5 is gaming, and the concurrent test cycles through the list with i % 8.
const char* const kTemplates[] = {"modern", "classic", "creative", "minimal", "google-xyz", "gaming", "executive", "technical"};

// The portfolio holds a javascript: URL so the PDF test can check it never becomes a link. The
// first job has no endDate, which the PDF shows as Present, and the accented personal name
// exercises the ASCII file name.
json fixture_resume() {
  return {{"name", "Gameplay Programmer"},
          {"personalInfo",
           {{"name", "José Ñúñez"}, {"email", "jose@example.com"}, {"phone", "+34 600 123 456"},
            {"location", "Madrid"}, {"linkedIn", "https://linkedin.com/in/jose"}, {"github", "github.com/jose"},
            {"portfolio", "javascript:alert(1)"}}},
          {"summary", "Gameplay programmer with six years of shipped titles."},
          {"experience",
           {{{"title", "Senior Gameplay Programmer"}, {"company", "Northwind Games"}, {"startDate", "2021-03"},
             {"location", "Madrid"},
             {"description", "Owned the combat team.\n• Built the combat system\n- Cut load times by 40%"},
             {"achievements", {"Shipped two titles"}}, {"technologies", {"C++", "Lua"}}},
            {{"title", "Programmer"}, {"company", "Blue Harbor"}, {"startDate", "2018-01"}, {"endDate", "2021-02"}}}},
          {"education", {{{"degree", "BSc Computing"}, {"school", "City University"}, {"year", "2018"}, {"gpa", "3.8"}}}},
          {"projects", {{{"title", "Voxel Engine"}, {"description", "A hobby engine."}, {"link", "https://example.com/voxel"}}}},
          {"skills", {{"technical", {"C++", "Unreal Engine"}}, {"soft", {"Mentoring"}}, {"gaming", {"Speedrunning"}}}},
          {"gamingExperience",
           {{"gameEngines", "Gameplay Engineer"}, {"genres", "Action, RPG"},
            {"shippedTitles", "Shipped Skyforge, a co-op RPG; Won a game jam"}}}};
}

// The first page as a greyscale image (pdftoppm's PGM), pixels only.
std::string first_page_pixels(const TempFile& pdf) {
  const auto out = pdf.dir() / "page";
  // Renders only page 1, at 24 DPI in greyscale, which keeps the image small enough to compare
  // byte by byte across templates; the output root gets ".pgm" appended, which is the name read
  // back below.
  run_command("pdftoppm -r 24 -gray -f 1 -l 1 -singlefile " + pdf.path() + " '" + out.string() + "'");
  std::ifstream in(out.string() + ".pgm", std::ios::binary);
  std::string pgm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Header: P5\n<w> <h>\n255\n
  std::size_t at = 0;
  // Moves past four separators. After "P5\n", "<w> ", "<h>\n" and "255\n", at points at the first
  // pixel byte.
  for (int fields = 0; fields < 4 && at < pgm.size(); ++fields) at = pgm.find_first_of(" \n", at) + 1;
  // A short or unreadable file gives an empty pixel string, which differing_share scores as fully
  // different.
  return at < pgm.size() ? pgm.substr(at) : "";
}

// Counts the pixels whose grey levels differ by more than 24 and returns them as a share of the
// page; for example, 100 against 130 counts, while 100 against 120 does not.
double differing_share(const std::string& a, const std::string& b) {
  // Images of different sizes, or with no pixels at all, score 1.0, the same as completely
  // different pages.
  if (a.size() != b.size() || a.empty()) return 1.0;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::abs(static_cast<int>(static_cast<unsigned char>(a[i])) - static_cast<unsigned char>(b[i])) > 24) ++differing;
  return static_cast<double>(differing) / static_cast<double>(a.size());
}

double mean_brightness(const std::string& pixels) {
  double sum = 0;
  for (char c : pixels) sum += static_cast<unsigned char>(c);
  // An empty page reads as 255, fully white.
  return pixels.empty() ? 255 : sum / static_cast<double>(pixels.size());
}

// Members initialise in declaration order, so stack must stay above id, because the résumé is
// posted through the stack's client while id is being built.
struct ExportStack {
  KeyedStack stack{"tully-resume-export"};
  std::string id = stack.client.post("/api/resumes", fixture_resume()).json().at("id");
  HttpResult exported(const json& body) { return stack.client.post("/api/resumes/" + id + "/export", body); }
};

TEST(ResumeExport, PdfReadsBackInThePreviewsOrderWithLinksMetadataAndAnAsciiFileName) {
  ExportStack s;
  // Request size a4 is checked below against pdfinfo's 595.28 x 841.89 points, the A4 size.
  const auto result = s.exported({{"template", "modern"}, {"pageSize", "a4"}});
  ASSERT_EQ(result.status, 200) << result.body;
  EXPECT_EQ(result.header("content-type"), "application/pdf");
  // The file name joins the personal name and the résumé name with accents dropped and spaces
  // turned into hyphens: "José Ñúñez" plus "Gameplay Programmer" gives
  // Jose-Nunez-Gameplay-Programmer.
  EXPECT_EQ(result.header("content-disposition"), "attachment; filename=\"Jose-Nunez-Gameplay-Programmer.pdf\"");
  EXPECT_EQ(result.header("cache-control"), "no-store");
  TempFile pdf(result.body, "pdf");
  std::string missing;
  // Text is compared with all whitespace stripped, so the renderer's spacing does not matter;
  // startDate 2021-03 must appear as Mar2021, and the missing endDate as Present.
  EXPECT_TRUE(in_order(without_whitespace(pdf_text(pdf)),
                       {"JoséÑúñez", "jose@example.com", "Madrid", "ProfessionalSummary", "Experience",
                        "SeniorGameplayProgrammer", "NorthwindGames", "Mar2021–Present", "Ownedthecombatteam.",
                        "•Builtthecombatsystem", "Cutloadtimesby40%", "Shippedtwotitles", "C++,Lua", "Programmer",
                        "Jan2018–Feb2021", "Education", "BScComputing", "CityUniversity", "GPA:3.8", "Skills",
                        "Technical", "Mentoring", "Speedrunning", "Projects", "VoxelEngine", "Ahobbyengine.",
                        "GamingCareerContext", "TargetRoles:GameplayEngineer", "PreferredGenres:Action,RPG",
                        "KeyAchievements:", "ShippedSkyforge,aco-opRPG", "Wonagamejam"},
                       &missing))
      << missing;
  const std::string info = run_command("pdfinfo " + pdf.path()).out;
  EXPECT_EQ(pdfinfo_field(info, "Title"), "José Ñúñez – Gameplay Programmer");
  EXPECT_EQ(pdfinfo_field(info, "Author"), "José Ñúñez");
  EXPECT_NE(pdfinfo_field(info, "Page size").find("595.28 x 841.89"), std::string::npos);
  const std::string urls = run_command("pdfinfo -url " + pdf.path()).out;
  for (const char* url : {"mailto:jose@example.com", "tel:+34600123456", "https://linkedin.com/in/jose",
                          "https://github.com/jose", "https://example.com/voxel"})
    EXPECT_NE(urls.find(url), std::string::npos) << url << " in " << urls;
  // The javascript: portfolio must not appear among the link targets in any form.
  EXPECT_EQ(urls.find("javascript"), std::string::npos) << urls;
}

TEST(ResumeExport, DocxOpensWithHeadingsListsAndLinks) {
  ExportStack s;
  const auto result = s.exported({{"format", "docx"}});
  ASSERT_EQ(result.status, 200) << result.body;
  EXPECT_EQ(result.header("content-type"), "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  EXPECT_EQ(result.header("content-disposition"), "attachment; filename=\"Jose-Nunez-Gameplay-Programmer.docx\"");
  TempFile docx(result.body, "docx");
  // An empty list means no part of the package failed the helper's checks.
  EXPECT_EQ(invalid_docx_parts(docx), std::vector<std::string>{});
  const std::string markdown = pandoc(docx, "markdown");
  // Converting to markdown shows that the DOCX carries a real heading, a list item from the "- "
  // description line, and a hyperlink.
  for (const char* expected : {"# Experience", "- Built the combat system", "](https://linkedin.com/in/jose)"})
    EXPECT_NE(markdown.find(expected), std::string::npos) << expected << " in " << markdown;
}

TEST(ResumeExport, ChoicesAreCheckedAndPaperFollowsTheSettings) {
  ExportStack s;
  struct Case {
    json body;
    int status;
    std::string message;
  };
  // A number for format gets the same message as an unknown string, and every refusal also lists
  // the allowed values under details.allowed.
  const std::vector<Case> cases = {
      {{{"format", "rtf"}}, 422, "format must be one of: pdf, docx"},
      {{{"template", "fancy"}}, 422,
       "template must be one of: modern, classic, creative, minimal, google-xyz, gaming, executive, technical"},
      {{{"pageSize", "a3"}}, 422, "pageSize must be one of: a4, letter"},
      {{{"format", 3}}, 422, "format must be one of: pdf, docx"},
  };
  for (const auto& c : cases) {
    const auto result = s.exported(c.body);
    EXPECT_EQ(result.status, c.status) << c.body;
    EXPECT_EQ(result.json()["message"], c.message);
    EXPECT_TRUE(result.json()["details"]["allowed"].is_array());
  }
  // The export route answers 404 for an id that no stored résumé has, rather than a validation
  // error.
  EXPECT_EQ(s.stack.client.post("/api/resumes/00000000-0000-4000-8000-000000000000/export", json::object()).status, 404);
  // A GET on the export route answers 405 and names POST as the only allowed method.
  const auto get = s.stack.client.get("/api/resumes/" + s.id + "/export");
  EXPECT_EQ(get.status, 405);
  EXPECT_EQ(get.header("allow"), "POST");

  // Exports with an empty body, so the page size comes from the settings rather than from the
  // request.
  auto page_size = [&] {
    TempFile pdf(s.exported(json::object()).body, "pdf");
    return pdfinfo_field(run_command("pdfinfo " + pdf.path()).out, "Page size");
  };
  EXPECT_NE(page_size().find("612 x 792"), std::string::npos) << "auto is Letter for en-US";
  // Changing only the language switches the automatic size to A4.
  ASSERT_EQ(s.stack.client.put("/api/settings", {{"language", "fr-FR"}}).status, 200);
  EXPECT_NE(page_size().find("595.28 x 841.89"), std::string::npos) << "auto is A4 for fr-FR";
  // An explicit documentPageSize overrides the language, and the setting refuses a5 just as a
  // request refuses a3.
  ASSERT_EQ(s.stack.client.put("/api/settings", {{"documentPageSize", "letter"}}).status, 200);
  EXPECT_NE(page_size().find("612 x 792"), std::string::npos);
  EXPECT_EQ(s.stack.client.put("/api/settings", {{"documentPageSize", "a5"}}).status, 422);
  // The language is still fr-FR, so headings and month names come out in French.
  TempFile french(s.exported({{"pageSize", "a4"}}).body, "pdf");
  EXPECT_TRUE(in_order(without_whitespace(pdf_text(french)), {"Résuméprofessionnel", "Expérience", "mars2021"}));
}

TEST(ResumeExport, EightTemplatesRenderInBothSizesAndTheirFirstPagesDiffer) {
  ExportStack s;
  std::vector<std::string> pages;
  // Sixteen exports in all, eight templates times two sizes. Only each template's A4 page is kept,
  // so pages[i] belongs to kTemplates[i].
  for (const char* name : kTemplates) {
    for (const char* size : {"a4", "letter"}) {
      const auto result = s.exported({{"template", name}, {"pageSize", size}});
      ASSERT_EQ(result.status, 200) << name << " " << size;
      TempFile pdf(result.body, "pdf");
      EXPECT_NE(without_whitespace(pdf_text(pdf)).find("SeniorGameplayProgrammer"), std::string::npos) << name;
      if (std::string(size) == "a4") pages.push_back(first_page_pixels(pdf));
    }
  }
  // All 28 pairs of templates must differ on more than 1% of their pixels.
  for (std::size_t a = 0; a < pages.size(); ++a)
    for (std::size_t b = a + 1; b < pages.size(); ++b)
      EXPECT_GT(differing_share(pages[a], pages[b]), 0.01) << kTemplates[a] << " and " << kTemplates[b] << " look alike";
  // The thresholds 100 and 200 on the 0 to 255 scale separate a dark page from a light one.
  EXPECT_LT(mean_brightness(pages[5]), 100) << "the gaming page is dark";
  EXPECT_GT(mean_brightness(pages[0]), 200);
}

TEST(ResumeExport, TheReadingCheckPassesForEveryTemplateAndWarnsAboutEmoji) {
  ExportStack s;
  for (const char* name : kTemplates) {
    // Every template must pass the reading check as readable and fit on one page.
    const auto result = s.stack.client.post("/api/resumes/" + s.id + "/ats-check", {{"template", name}});
    ASSERT_EQ(result.status, 200) << result.body;
    const json report = result.json();
    EXPECT_EQ(report["readable"], true) << name << ": " << report["problems"].dump();
    EXPECT_EQ(report["template"], name);
    EXPECT_EQ(report["pages"], 1);
  }
  json body = fixture_resume();
  // An emoji in the summary leaves the résumé readable, but the check reports it as a warning that
  // carries the whole summary text.
  body["summary"] = "Ships games 🎮 on time.";
  ASSERT_EQ(s.stack.client.put("/api/resumes/" + s.id, body).status, 200);
  ASSERT_EQ(s.exported({{"pageSize", "a4"}}).status, 200);
  const json report = s.stack.client.post("/api/resumes/" + s.id + "/ats-check", {{"pageSize", "a4"}}).json();
  EXPECT_EQ(report["readable"], true) << report.dump();
  EXPECT_EQ(report["warnings"], json::array({{{"kind", "emoji"}, {"text", "Ships games 🎮 on time."}}}));
  // b5 is neither a4 nor letter, so the reading check refuses it like an export would.
  EXPECT_EQ(s.stack.client.post("/api/resumes/" + s.id + "/ats-check", {{"pageSize", "b5"}}).status, 422);
}

TEST(ResumeExport, StoredContentOverTheLimitsIsRefusedBeforeRendering) {
  ExportStack s;
  // As an older backup could have left it: written behind the API's back.
  json content = fixture_resume();
  // Without a name and with a 6000-character summary, this content would be refused on write.
  // Export must still check it and refuse with the same path-and-limit message instead of
  // rendering.
  content.erase("name");
  content["summary"] = std::string(6000, 's');
  s.stack.running.stack->services().db.transaction([&] {
    // The statement has no WHERE clause, so it replaces the content of every row.
    s.stack.running.stack->services().db.prepare("UPDATE resumes SET content = ?1").bind(1, content.dump()).run();
  });
  const auto result = s.exported(json::object());
  EXPECT_EQ(result.status, 422);
  EXPECT_EQ(result.json()["message"], "summary: at most 5000 characters (got 6000)");
}

TEST(ResumeExport, FiftyConcurrentExportsAllReturnValidPdfs) {
  ExportStack s;
  std::vector<std::future<HttpResult>> pending;
  // Each task builds its own Client with the stack's key, so no client is shared across threads. i
  // % 8 spreads the fifty requests over the templates: seven each for the first two and six for
  // the rest.
  for (int i = 0; i < 50; ++i)
    pending.push_back(std::async(std::launch::async, [&s, i] {
      Client client(s.stack.running.port());
      client.use_key(s.stack.key);
      return client.post("/api/resumes/" + s.id + "/export", {{"template", kTemplates[i % 8]}});
    }));
  int valid = 0;
  // Results are read in launch order, and the first non-200 stops the test.
  for (auto& f : pending) {
    const HttpResult result = f.get();
    ASSERT_EQ(result.status, 200) << result.body;
    TempFile pdf(result.body, "pdf");
    // A PDF counts only if its text still holds the first employer, so a truncated or mixed-up
    // document lowers the count.
    if (without_whitespace(pdf_text(pdf)).find("NorthwindGames") != std::string::npos) ++valid;
  }
  EXPECT_EQ(valid, 50);
}

}  // namespace
}  // namespace tully::testing
