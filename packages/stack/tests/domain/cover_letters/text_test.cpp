#include "domain/cover_letters/text.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tully::domain {
namespace {

using nlohmann::ordered_json;

// The table the client's suite reads too, so the two sides cannot drift apart.
const ordered_json& cases() {
  static const ordered_json table = [] {
    std::ifstream in(std::filesystem::path(TULLY_STACK_TEST_FIXTURES) / "cover-letters" / "letter_text_cases.json");
    return ordered_json::parse(in);
  }();
  return table;
}

TEST(LetterText, SectionsBecomeTextAsTheClientJoinsThem) {
  ASSERT_FALSE(cases()["sectionsToText"].empty());
  for (const auto& c : cases()["sectionsToText"])
    EXPECT_EQ(letter_text(c["content"]), c["text"].get<std::string>()) << c["name"];
}

TEST(LetterText, TextBecomesSectionsInTheirOrderAndParagraphsAsTheClientSplitsThem) {
  ASSERT_FALSE(cases()["textToSections"].empty());
  for (const auto& c : cases()["textToSections"]) {
    const std::string text = c["text"];
    // dump() compares member order too.
    EXPECT_EQ(letter_sections(text).dump(), c["sections"].dump()) << c["name"];
    std::vector<std::string> paragraphs = c["paragraphs"];
    EXPECT_EQ(letter_paragraphs(text), paragraphs) << c["name"];
    // A saved letter reads back as the text the editor held, without its surrounding blanks.
    std::string joined;
    for (const auto& p : paragraphs) joined += (joined.empty() ? "" : "\n\n") + p;
    EXPECT_EQ(letter_text(letter_sections(text)), joined) << c["name"];
  }
}

}  // namespace
}  // namespace tully::domain
