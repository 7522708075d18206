#include "asset_store.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <regex>

namespace tully {
std::span<const AssetEntry> fixture_assets();  // fixtures/client, packed by the build like the real client
}

using namespace tully;

namespace {

// An independent reading of the inline scripts (no src attribute, non-empty body), to check the build's hashes.
std::vector<std::string> expected_hashes(const std::string& html) {
  static const std::regex script(R"(<script\b([^>]*)>([\s\S]*?)</script>)", std::regex::icase);
  std::vector<std::string> hashes;
  for (std::sregex_iterator it(html.begin(), html.end(), script), end; it != end; ++it) {
    std::string attributes = (*it)[1], body = (*it)[2];
    if (std::regex_search(attributes, std::regex(R"((^|\s)src\s*=)", std::regex::icase)) || body.empty()) continue;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(body.data()), body.size(), digest);
    unsigned char base64[64] = {};
    EVP_EncodeBlock(base64, digest, sizeof digest);
    hashes.push_back("'sha256-" + std::string(reinterpret_cast<char*>(base64)) + "'");
  }
  return hashes;
}

std::string policy_with(const std::string& hashes) {
  return "default-src 'self'; connect-src 'self' http://127.0.0.1:3000 ws://127.0.0.1:3000 tullyforge://localhost "
         "https://tullyforge.localhost ipc:; script-src 'self' " +
         hashes +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: asset: https:; font-src 'self' data:; "
         "media-src 'self' blob:";
}

}  // namespace

TEST(AssetLookup, ResolvesPathsInFourSteps) {
  const std::pair<std::string, std::string> cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/jobs/42", "/index.html"},
      {"/api/health", "/index.html"},
      {"/200", "/200.html"},
      {"/404.html/", "/404.html"},
      {"/_nuxt/entry.js", "/_nuxt/entry.js"},
      {"/%5Fnuxt/entry%2Ecss", "/_nuxt/entry.css"},
      {"/_nuxt/not-built.js", "/index.html"},
      {"/Favicon.svg", "/index.html"},
      {"/favicon.svg", "/favicon.svg"},
  };
  for (const auto& [request, expected] : cases) {
    const AssetEntry* entry = find_asset(fixture_assets(), request);
    ASSERT_NE(entry, nullptr) << request;
    EXPECT_EQ(entry->path, expected) << request;
  }
}

TEST(AssetLookup, DecodesPercentEscapesLeniently) {
  EXPECT_EQ(asset_name_from_path("/"), "index.html");
  EXPECT_EQ(asset_name_from_path("/caf%C3%A9/"), "caf\xC3\xA9");
  EXPECT_EQ(asset_name_from_path("/a%FFb"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(asset_name_from_path("/100%"), "100%");
  EXPECT_EQ(asset_name_from_path("/%zz"), "%zz");
  EXPECT_EQ(asset_name_from_path("//x"), "/x");
}

TEST(AssetStore, ServesBodiesWithTheirTypeAndPolicyOnHtmlOnly) {
  AssetStore store(fixture_assets());
  auto page = store.serve("/settings/ai");
  ASSERT_TRUE(page.ok()) << page.error().message;
  EXPECT_EQ(page.value().content_type, "text/html");
  EXPECT_TRUE(page.value().body->starts_with("<!DOCTYPE html>"));
  // Hashes computed with `openssl dgst -sha256 -binary | base64` from the three inline scripts of the fixture.
  EXPECT_EQ(page.value().content_security_policy,
            policy_with("'sha256-YwFLm10551Y8yg/xFi7mxyOQBFPn8NO8Zfzs2vMQ52g=' "
                        "'sha256-u8Wg/htI2y2cz0hq6ZZqC2bGuJK0DoLgiuY+EL4Bf/w=' "
                        "'sha256-GAEC3f0op7pbJ5anSVv7BSBa9Ijv4F7nRba+UT2wnfQ='"));

  const std::pair<std::string, std::string> types[] = {
      {"/favicon.svg", "image/svg+xml"}, {"/_nuxt/entry.js", "text/javascript"}, {"/_nuxt/entry.css", "text/css"}};
  for (const auto& [path, type] : types) {
    auto served = store.serve(path);
    ASSERT_TRUE(served.ok());
    EXPECT_EQ(served.value().content_type, type);
    EXPECT_FALSE(served.value().content_security_policy) << path;
  }
  auto missing_module = store.serve("/_nuxt/gone.js");
  ASSERT_TRUE(missing_module.ok());
  EXPECT_EQ(missing_module.value().content_type, "text/html");
  EXPECT_EQ(store.serve("/_nuxt/gone.js").value().body, missing_module.value().body);  // decompressed once
}

TEST(AssetStore, CorruptBodyIsAnErrorNotAPage) {
  static const unsigned char garbage[] = {0x1b, 0xff, 0x00, 0x12};
  const AssetEntry entries[] = {{"/index.html", garbage, sizeof garbage, 100, {}}};
  AssetStore store(entries);
  EXPECT_FALSE(store.serve("/").ok());
}

// The store the host ships: whatever client build it packed, every HTML page's inline scripts must be allowed by
// its policy, or the client cannot boot.
TEST(EmbeddedAssets, EveryHtmlPolicyAllowsItsOwnInlineScripts) {
  AssetStore store(embedded_assets());
  ASSERT_NE(find_asset(embedded_assets(), "/"), nullptr);
  int pages = 0;
  for (const AssetEntry& entry : embedded_assets()) {
    auto body = decompress_asset(entry);
    ASSERT_TRUE(body.ok()) << entry.path;
    EXPECT_EQ(body.value().size(), entry.size);
    if (content_type_for(entry.path) != "text/html") continue;
    ++pages;
    auto hashes = expected_hashes(body.value());
    EXPECT_EQ(std::vector<std::string>(entry.script_hashes.begin(), entry.script_hashes.end()), hashes) << entry.path;
    std::string joined;
    for (const auto& hash : hashes) joined += (joined.empty() ? "" : " ") + hash;
    EXPECT_EQ(store.serve(entry.path).value().content_security_policy, policy_with(joined)) << entry.path;
  }
  EXPECT_GE(pages, 3);  // index.html, 200.html, 404.html
}
