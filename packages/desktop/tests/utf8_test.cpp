#include "utf8.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tully;

namespace {

struct Utf8Case {
  std::string bytes;
  bool valid;
  std::string repaired;  // what replace_invalid_utf8 makes of it
};

const std::string kReplacement = "\xEF\xBF\xBD";

const std::vector<Utf8Case> kCases = {
    {"", true, ""},
    {"plain ascii", true, "plain ascii"},
    {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
    {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},               // U+10FFFF, the last code point
    {"\xC0\xAF", false, kReplacement + kReplacement},               // overlong "/": no valid lead
    {"\xE0\x80\xAF", false, kReplacement},      // overlong three-byte form: one replacement for the sequence
    {"\xED\xA0\x80", false, kReplacement},      // a surrogate
    {"\xF4\x90\x80\x80", false, kReplacement},  // past U+10FFFF
    {"\xF5\x80\x80\x80", false, kReplacement},
    {"a\xC3", false, "a" + kReplacement},                           // truncated at the end
    {"\xE2\x82" "b", false, kReplacement + "b"},                    // truncated in the middle
    {"\x80", false, kReplacement},                                  // a lone continuation byte
    {"a\xFF" "b", false, "a" + kReplacement + "b"},
};

}  // namespace

TEST(Utf8, WellFormedTextIsKeptAndEachBrokenSequenceReplaced) {
  for (const auto& item : kCases) {
    SCOPED_TRACE(::testing::PrintToString(item.bytes));
    EXPECT_EQ(is_valid_utf8(item.bytes), item.valid);
    EXPECT_EQ(replace_invalid_utf8(item.bytes), item.repaired);
    EXPECT_TRUE(is_valid_utf8(replace_invalid_utf8(item.bytes)));
  }
}
