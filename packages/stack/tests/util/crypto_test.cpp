/*
 * Checks the crypto helpers against fixed expectations: SHA-256 hex digests, unpadded url-safe
 * base64, constant-time comparison and random version-4 UUIDs.
 */
#include "util/crypto.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace tully {
namespace {

TEST(Crypto, HashesAndEncodesKnownVectors) {
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Outputs carry no '=' padding, and the last two cases reach the url-safe symbols '-' and '_'.
  const std::pair<std::string, std::string> base64[] = {
      {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"\xfb\xff", "-_8"}, {"\xff\xff\xfe", "___-"}};
  for (const auto& [bytes, text] : base64) EXPECT_EQ(base64url(bytes), text) << text;
  // 32 bytes are 256 bits, which is 42 six-bit characters plus 4 bits, so 43 characters.
  EXPECT_EQ(base64url(random_bytes(32)).size(), 43u);
}

TEST(Crypto, ComparesAndMakesIdsSafely) {
  EXPECT_TRUE(constant_time_equal("same", "same"));
  EXPECT_FALSE(constant_time_equal("same", "sane"));
  EXPECT_FALSE(constant_time_equal("same", "same!"));
  // The version digit must be 4 and the variant digit 8, 9, a or b.
  std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto id = new_uuid();
    EXPECT_TRUE(std::regex_match(id, uuid)) << id;
    seen.insert(id);
  }
  // A set drops repeats, so any duplicate id lowers the size below 100.
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace tully
