/*
 * Checks percent_decode and parse_query. Escapes decode to raw bytes, a malformed escape gives an
 * empty result, and query parsing keeps order, repeated keys and empty values.
 */
#include "http/url.hpp"

#include <gtest/gtest.h>

namespace tully::http {
namespace {

TEST(PercentDecode, DecodesEscapesAndRefusesMalformedOnes) {
  EXPECT_EQ(percent_decode("a%20b%2Fc"), "a b/c");
  EXPECT_EQ(percent_decode("%e2%82%ac"), "\xe2\x82\xac");
  // A plus stays a plus unless the second argument asks for it to mean a space.
  EXPECT_EQ(percent_decode("a+b"), "a+b");
  EXPECT_EQ(percent_decode("a+b", true), "a b");
  // A percent sign needs two hex digits after it. "%%20" fails because the first '%' is followed
  // by "%2".
  for (const char* bad : {"%", "%2", "%zz", "abc%4", "%%20"}) EXPECT_FALSE(percent_decode(bad)) << bad;
}

TEST(ParseQuery, KeepsOrderRepeatsAndEmptyValues) {
  auto query = parse_query("tag=a&q=hello+world&tag=b%26c&empty=&flag&&x%3Dy=1");
  ASSERT_TRUE(query);
  EXPECT_EQ(query->all("tag"), (std::vector<std::string>{"a", "b&c"}));
  EXPECT_EQ(query->get("q"), "hello world");
  EXPECT_EQ(query->get("empty"), "");
  EXPECT_EQ(query->get("flag"), "");
  EXPECT_EQ(query->get("x=y"), "1");
  EXPECT_FALSE(query->get("missing"));
  EXPECT_FALSE(parse_query("a=%G0"));
  EXPECT_TRUE(parse_query("")->entries().empty());
}

}  // namespace
}  // namespace tully::http
