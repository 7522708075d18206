/*
 * Runs read_json and read_ordered_json over one table of inputs. Both readers must accept the same
 * strict JSON and reject the same other inputs with a non-empty message: trailing commas,
 * comments, trailing values, duplicate keys at any depth, bad UTF-8, NaN and out-of-range numbers.
 * Further tests check that the ordered reader keeps member order at every level, and that both
 * readers cap nesting at kMaxJsonDepth.
 */
#include "http/json_reader.hpp"

#include <gtest/gtest.h>

namespace tully::http {
namespace {

TEST(JsonReader, AcceptsStrictJsonAndRejectsEverythingElse) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {R"({"a":[1,2.5,"x",true,null,{}]})", true},
      {"\"caf\xc3\xa9\"", true},
      {"  42  ", true},
      {"", false},
      {"{", false},
      {"{\"a\":1,}", false},
      {"// comment\n{}", false},
      {"{} []", false},
      {R"({"a":1,"a":2})", false},
      {R"({"a":{"b":1,"b":1}})", false},
      {"\"\xff\"", false},
      {"\"\xc3\x28\"", false},
      {"\"\xed\xa0\x80\"", false},  // a UTF-16 surrogate written as UTF-8
      {"NaN", false},
      {"[1e999]", false},
  };
  for (const auto& c : cases) {
    auto result = read_json(c.text);
    // Success is a json value in the variant; failure is a JsonReadError whose message must not be
    // empty.
    EXPECT_EQ(std::holds_alternative<nlohmann::json>(result), c.ok) << c.text;
    if (!c.ok) EXPECT_FALSE(std::get<JsonReadError>(result).message.empty());
    // The order-keeping reader follows the same rules.
    auto ordered = read_ordered_json(c.text);
    EXPECT_EQ(std::holds_alternative<nlohmann::ordered_json>(ordered), c.ok) << c.text;
    if (!c.ok) EXPECT_FALSE(std::get<JsonReadError>(ordered).message.empty());
  }
}

TEST(JsonReader, TheOrderedReaderKeepsMembersAsWrittenAtEveryLevel) {
  auto result = read_ordered_json(R"({"signature":"S","body":{"z":1,"a":[{"y":2,"b":3}]},"intro":"I"})");
  ASSERT_TRUE(std::holds_alternative<nlohmann::ordered_json>(result));
  // Dumping must reproduce the input byte for byte, which only holds if member order survives at
  // every nesting level.
  EXPECT_EQ(std::get<nlohmann::ordered_json>(result).dump(),
            R"({"signature":"S","body":{"z":1,"a":[{"y":2,"b":3}]},"intro":"I"})");
  // The duplicate sits inside a nested object after an identical sibling key elsewhere, and the
  // error message names the repeated key.
  auto duplicate = read_ordered_json(R"({"a":{"x":1},"b":{"x":1,"y":2,"x":3}})");
  ASSERT_TRUE(std::holds_alternative<JsonReadError>(duplicate));
  EXPECT_NE(std::get<JsonReadError>(duplicate).message.find("duplicate key \"x\""), std::string::npos);
}

TEST(JsonReader, CapsNestingAtTheLimit) {
  // nested(3) is "[[[]]]", so depth counts levels of array nesting.
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(std::holds_alternative<nlohmann::json>(read_json(nested(kMaxJsonDepth))));
  auto too_deep = read_json(nested(kMaxJsonDepth + 1));
  ASSERT_TRUE(std::holds_alternative<JsonReadError>(too_deep));
  EXPECT_NE(std::get<JsonReadError>(too_deep).message.find("nesting"), std::string::npos);
  // Input far past the cap still comes back as an error result.
  EXPECT_TRUE(std::holds_alternative<JsonReadError>(read_json(nested(1'000'000))));
  EXPECT_TRUE(std::holds_alternative<nlohmann::ordered_json>(read_ordered_json(nested(kMaxJsonDepth))));
  EXPECT_TRUE(std::holds_alternative<JsonReadError>(read_ordered_json(nested(kMaxJsonDepth + 1))));
}

}  // namespace
}  // namespace tully::http
