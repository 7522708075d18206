#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/images.hpp"
#include "support/read_back.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

using nlohmann::json;

const char* kTemplates[] = {"modern", "gaming", "minimal", "showcase"};

// Text without whitespace and with ASCII letters in lower case (a template may set its headings in capitals).
std::string folded(const std::string& text) {
  std::string out = without_whitespace(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A portfolio with accents, ligature words, a Japanese paragraph, links and a picture, added in this order: the
// featured project comes second, so the export's order (featured first) differs from the stored one.
struct PortfolioFixture {
  KeyedStack stack{"tully-portfolio-export"};
  PortfolioFixture() {
    stack.client.put("/api/portfolio", {{"metadata",
                                         {{"title", "Zoé Rivière — Game Developer"},
                                          {"bio", "Designer of efficient, fluffy office-sim systems."},
                                          {"email", "zoe@example.com"},
                                          {"website", "https://zoe.example.com"}}}});
    const auto upload = stack.client.request("POST", "/api/portfolio/media",
                                             media::encode_jpeg(halves(1600, 900, {200, 30, 30}, {30, 30, 200})),
                                             {{"Content-Type", "image/jpeg"}});
    EXPECT_EQ(upload.status, 201) << upload.body;
    add({{"title", "Card Battler"},
         {"description", "A deck-building battler with 現代的なカードゲームのデザイン and ranked play."},
         {"technologies", {"Godot"}}});
    add({{"title", "Voxel Racer"},
         {"description", "An arcade racer on destructible voxel tracks, tuned for split-screen play."},
         {"technologies", {"Vulkan", "Rust"}},
         {"featured", true},
         {"liveUrl", "https://racer.example.com"},
         {"image", upload.json()["url"]}});
  }
  void add(json body) {
    ASSERT_EQ(stack.client.post("/api/portfolio/projects", body).status, 201);
  }
  HttpResult exported(const json& body) { return stack.client.post("/api/portfolio/export", body); }
};

TEST(PortfolioExport, EveryTemplateAndFormatReadsBackInThePreviewsOrder) {
  PortfolioFixture f;
  const std::vector<std::string> order = {"zoérivière—gamedeveloper", "efficient,fluffyoffice-sim", "featuredprojects",
                                          "voxelracer", "destructiblevoxeltracks", "moreprojects", "cardbattler",
                                          "現代的なカードゲームのデザイン"};
  for (const char* name : kTemplates) {
    const auto pdf_answer = f.exported({{"template", name}});
    ASSERT_EQ(pdf_answer.status, 200) << name << pdf_answer.body;
    EXPECT_EQ(pdf_answer.header("content-type"), "application/pdf");
    EXPECT_EQ(pdf_answer.header("content-disposition"), "attachment; filename=\"portfolio-zoe-riviere-game-developer.pdf\"");
    EXPECT_EQ(pdf_answer.header("cache-control"), "no-store");
    TempFile pdf(pdf_answer.body, "pdf");
    std::string missing;
    EXPECT_TRUE(in_order(folded(pdf_text(pdf)), order, &missing)) << name << ": " << missing;
    EXPECT_NE(run_command("pdfinfo -url " + pdf.path()).out.find("https://racer.example.com"), std::string::npos);
    // The picture is the stored JPEG, embedded as it is.
    const std::string images = run_command("pdfimages -list " + pdf.path()).out;
    EXPECT_TRUE(std::regex_search(images, std::regex(R"(image\s+\d+\s+\d+\s+rgb\s+3\s+8\s+jpeg)"))) << name << "\n" << images;
    std::istringstream rows(run_command("pdffonts " + pdf.path()).out);
    std::string row;
    std::getline(rows, row);
    std::getline(rows, row);
    while (std::getline(rows, row))
      if (!row.empty()) EXPECT_TRUE(std::regex_search(row, std::regex(R"(\s+yes\s+yes\s+(yes|no)\s+\d+\s+\d+\s*$)"))) << row;

    const auto docx_answer = f.exported({{"template", name}, {"format", "docx"}});
    ASSERT_EQ(docx_answer.status, 200) << name;
    EXPECT_EQ(docx_answer.header("content-disposition"), "attachment; filename=\"portfolio-zoe-riviere-game-developer.docx\"");
    TempFile docx(docx_answer.body, "docx");
    EXPECT_TRUE(invalid_docx_parts(docx).empty()) << name;
    const std::string markdown = pandoc(docx, "markdown");
    EXPECT_TRUE(in_order(folded(pandoc(docx, "plain")), order, &missing)) << name << ": " << missing;
    EXPECT_NE(markdown.find("https://racer.example.com"), std::string::npos) << name;
    EXPECT_NE(markdown.find("!["), std::string::npos) << name << ": the picture";
    EXPECT_FALSE(docx_part(docx, "word/media/image1.jpeg").empty()) << name;
  }
}

TEST(PortfolioExport, UnknownChoicesAreRefusedAndAnEmptyPortfolioStillExports) {
  KeyedStack stack{"tully-portfolio-export-empty"};
  struct Case {
    json body;
    std::string field;
  };
  for (const Case& c : {Case{{{"format", "odt"}}, "format"}, Case{{{"template", "classic"}}, "template"},
                        Case{{{"format", 1}}, "format"}}) {
    const auto refused = stack.client.post("/api/portfolio/export", c.body);
    EXPECT_EQ(refused.status, 422) << c.body.dump();
    EXPECT_EQ(refused.json()["details"]["errors"][0]["field"], c.field) << refused.body;
  }
  const auto empty = stack.client.post("/api/portfolio/export", json::object());
  ASSERT_EQ(empty.status, 200);
  EXPECT_EQ(empty.header("content-disposition"), "attachment; filename=\"portfolio.pdf\"");
  TempFile pdf(empty.body, "pdf");
  EXPECT_NE(without_whitespace(pdf_text(pdf)).find("MyPortfolio"), std::string::npos);
}

}  // namespace
}  // namespace tully::testing
