/*
 * Checks the text helpers: trimming and blank tests on ASCII whitespace only, case folding of
 * ASCII letters only, strict UTF-8 validity, and code point counting.
 */
#include "util/text.hpp"

#include <gtest/gtest.h>

namespace tully {
namespace {

TEST(Text, TrimAndBlankUseAsciiWhitespaceOnly) {
  EXPECT_EQ(trim(" \t\r\n\f\vKey value \n"), "Key value");
  EXPECT_EQ(trim("   "), "");
  // A no-break space (U+00A0) is text, not whitespace: trimming must never cut a UTF-8 sequence.
  EXPECT_EQ(trim("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \t\n"));
  EXPECT_FALSE(is_blank(" a "));
}

TEST(Text, CaseFoldingTouchesAsciiLettersOnly) {
  // É is two non-ASCII bytes and passes through untouched, while the ASCII letters around it are
  // lowered.
  EXPECT_EQ(to_lower_ascii("Unreal ÉCLAIR 5"), "unreal Éclair 5");
  EXPECT_TRUE(iequals_ascii("Bearer", "bEARER"));
  // The trailing space makes the lengths differ, and that alone makes the comparison false.
  EXPECT_FALSE(iequals_ascii("Bearer", "Bearer "));
}

TEST(Text, Utf8ValidityRejectsEveryMalformedForm) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  };
  // A nul byte counts as valid, and the length-3 constructor keeps it in the string. The invalid
  // cases each have the right shape but are overlong, a surrogate, out of range, or start with a
  // five-byte lead.
  const Case cases[] = {
      {"ascii", "plain", true},
      {"two bytes", "caf\xC3\xA9", true},
      {"three bytes", "\xE2\x82\xAC", true},
      {"four bytes", "\xF0\x9F\x8E\xAE", true},
      {"highest code point", "\xF4\x8F\xBF\xBF", true},
      {"embedded nul", std::string("a\0b", 3), true},
      {"stray continuation", "\x80", false},
      {"truncated", "\xE2\x82", false},
      {"bad continuation", "\xC3\x28", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three bytes", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.name;
  // 10 bytes count as 6: three ASCII letters, a two-byte character, a space and a four-byte
  // character each count once.
  EXPECT_EQ(utf8_length("caf\xC3\xA9 \xF0\x9F\x8E\xAE"), 6u);
}

}  // namespace
}  // namespace tully
