/*
 * Tests reading the desktop runtime manifest. parse_runtime_manifest accepts either a JSON object
 * keyed by camelCase names or an eight-element array in field order, and its errors name the
 * offending key. load_runtime_manifest turns an absent file into an empty result, which means
 * workspace mode. Otherwise it yields a PackagedRuntime rooted at the manifest's folder, whose
 * resolve joins relative paths onto that root. resource_directory picks the folder the host looks
 * in. valid_manifest is the baseline that each test edits.
 */
#include "runtime_manifest.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "test_support.h"

namespace fs = std::filesystem;
using namespace tully;
using namespace tully::testing;
using nlohmann::json;

namespace {

// Every key is present. The two optional keys are null, which must parse the same as leaving them
// out.
json valid_manifest() {
  return {
      {"serverExecutable", "bin/tully-stack"},
      {"scriptRunnerExecutable", "bin/node"},
      {"scriptRunnerEntrypoint", nullptr},
      {"webviewBootstrapperExecutable", nullptr},
      {"scraperDir", "automation"},
      {"serverHost", "127.0.0.1"},
      {"serverPort", 3000},
      {"corsOrigins", {"tullyforge://localhost", "https://tullyforge.localhost"}},
  };
}

// Returns the error message for text that must not parse. If the text did parse, the failure is
// recorded and "" is returned, so the caller's find check fails as well.
std::string parse_error(const std::string& text) {
  auto parsed = parse_runtime_manifest(text);
  EXPECT_FALSE(parsed.ok()) << text;
  return parsed.ok() ? "" : parsed.error().message;
}

}  // namespace

TEST(ParseRuntimeManifest, ReadsTheObjectFormAndIgnoresUnknownKeys) {
  json document = valid_manifest();
  document["comment"] = "written by the build";
  document["scriptRunnerEntrypoint"] = "runner/main.js";
  auto parsed = parse_runtime_manifest(document.dump());
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  const auto& m = parsed.value();
  EXPECT_EQ(m.server_executable, "bin/tully-stack");
  EXPECT_EQ(m.script_runner_executable, "bin/node");
  EXPECT_EQ(m.script_runner_entrypoint, "runner/main.js");
  EXPECT_FALSE(m.webview_bootstrapper_executable);
  EXPECT_EQ(m.scraper_dir, "automation");
  EXPECT_EQ(m.server_host, "127.0.0.1");
  EXPECT_EQ(m.server_port, 3000);
  EXPECT_EQ(m.cors_origins, (std::vector<std::string>{"tullyforge://localhost", "https://tullyforge.localhost"}));
}

// Array elements follow the struct's field order, so the fourth is the webview bootstrapper. 65535
// is the highest port accepted, and an empty origin list is allowed.
TEST(ParseRuntimeManifest, ReadsTheArrayFormInDeclarationOrder) {
  auto parsed = parse_runtime_manifest(
      R"(["srv", "node", null, "setup.exe", "scrapers", "localhost", 65535, []])");
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  EXPECT_EQ(parsed.value().server_executable, "srv");
  EXPECT_EQ(parsed.value().webview_bootstrapper_executable, "setup.exe");
  EXPECT_EQ(parsed.value().server_port, 65535);
  EXPECT_TRUE(parsed.value().cors_origins.empty());

  // A seven-element array is rejected, and its message must mention 8, the count that was
  // expected.
  EXPECT_NE(parse_error(R"(["srv", "node", null, null, "scrapers", "localhost", 3000])").find("8"), std::string::npos);
}

TEST(ParseRuntimeManifest, MissingRequiredKeyIsNamed) {
  // Each required key is erased in turn, and the message must name the erased key. The two
  // optional keys, by contrast, may be absent altogether.
  for (const char* key : {"serverExecutable", "scriptRunnerExecutable", "scraperDir", "serverHost", "serverPort",
                          "corsOrigins"}) {
    json document = valid_manifest();
    document.erase(key);
    EXPECT_NE(parse_error(document.dump()).find(key), std::string::npos) << key;
  }
  json without_optionals = valid_manifest();
  without_optionals.erase("scriptRunnerEntrypoint");
  without_optionals.erase("webviewBootstrapperExecutable");
  EXPECT_TRUE(parse_runtime_manifest(without_optionals.dump()).ok());
}

TEST(ParseRuntimeManifest, RejectsDuplicateKeysBadValuesAndBadSyntax) {
  std::string duplicated = valid_manifest().dump();
  // Inserting right after the opening brace puts a second serverPort ahead of the one from dump().
  // The repeated key must be rejected rather than letting either value win.
  duplicated.insert(1, R"("serverPort": 4000, )");
  EXPECT_NE(parse_error(duplicated).find("serverPort"), std::string::npos);

  // Rejected ports: one above 65535, a negative, a fraction, a string and null. Each error must
  // name serverPort.
  for (json port : {json(65536), json(-1), json(3000.5), json("3000"), json(nullptr)}) {
    json document = valid_manifest();
    document["serverPort"] = port;
    EXPECT_NE(parse_error(document.dump()).find("serverPort"), std::string::npos) << port;
  }
  json wrong_type = valid_manifest();
  wrong_type["serverHost"] = 127;
  EXPECT_NE(parse_error(wrong_type.dump()).find("serverHost"), std::string::npos);
  wrong_type = valid_manifest();
  wrong_type["corsOrigins"] = {"ok", 1};
  EXPECT_NE(parse_error(wrong_type.dump()).find("corsOrigins"), std::string::npos);

  EXPECT_NE(parse_error("{\n  \"serverExecutable\": ,\n}").find("line 2"), std::string::npos);
  // Valid JSON that is neither an object nor an array is still an error.
  EXPECT_FALSE(parse_error("\"just a string\"").empty());
}

TEST(LoadRuntimeManifest, AbsentFileMeansWorkspaceMode) {
  TempDir tmp;
  auto loaded = load_runtime_manifest(tmp / "gen/runtime/manifest.json");
  ASSERT_TRUE(loaded.ok());
  // The result is ok but empty, which is how an absent file is told apart from a broken one.
  EXPECT_FALSE(loaded.value());
}

TEST(LoadRuntimeManifest, RootIsTheManifestFolderAndAbsolutePathsStayAsGiven) {
  TempDir tmp;
  json document = valid_manifest();
  document["scriptRunnerExecutable"] = "/usr/bin/node";
  write_file(tmp / "gen/runtime/manifest.json", document.dump());
  auto loaded = load_runtime_manifest(tmp / "gen/runtime/manifest.json");
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  const PackagedRuntime& runtime = *loaded.value();
  // The root is the folder holding manifest.json. A relative entry is joined onto it, and an
  // absolute one such as /usr/bin/node comes back unchanged.
  EXPECT_EQ(runtime.root, tmp / "gen/runtime");
  EXPECT_EQ(runtime.resolve(runtime.manifest.server_executable), tmp / "gen/runtime/bin/tully-stack");
  EXPECT_EQ(runtime.resolve(runtime.manifest.script_runner_executable), fs::path("/usr/bin/node"));
}

TEST(LoadRuntimeManifest, ManifestThatExistsButCannotBeUsedIsAnError) {
  TempDir tmp;
  // A directory standing where the manifest should be counts as present but unusable, so the
  // result is an error, not workspace mode.
  fs::create_directories(tmp / "as-dir/manifest.json");
  EXPECT_FALSE(load_runtime_manifest(tmp / "as-dir/manifest.json").ok());

  // Byte 0xE9 on its own is not valid UTF-8. The resulting error must not use the "Unable to
  // parse" wording that content errors carry.
  write_file(tmp / "latin1/manifest.json", "{\"serverHost\": \"caf\xe9\"}");
  auto latin1 = load_runtime_manifest(tmp / "latin1/manifest.json");
  ASSERT_FALSE(latin1.ok());
  EXPECT_EQ(latin1.error().message.find("Unable to parse"), std::string::npos);

  write_file(tmp / "partial/manifest.json", R"({"serverExecutable": "srv"})");
  auto partial = load_runtime_manifest(tmp / "partial/manifest.json");
  ASSERT_FALSE(partial.ok());
  // rfind with position 0 acts as a starts-with check. A file with missing keys gets the parse
  // prefix followed by the first missing key's name.
  EXPECT_EQ(partial.error().message.rfind("Unable to parse desktop runtime manifest: ", 0), 0u);
  EXPECT_NE(partial.error().message.find("scriptRunnerExecutable"), std::string::npos);
}

// First, an executable in the build folder maps to that folder. Next, a bin folder with a sibling
// lib/TullyForge maps to its canonical path. Otherwise the result is /usr/lib/TullyForge, placed
// under the third argument when one is given.
TEST(ResourceDirectory, FollowsTheThreeRulesInOrder) {
  TempDir tmp;
  fs::create_directories(tmp / "build");
  fs::create_directories(tmp / "prefix/bin");
  fs::create_directories(tmp / "prefix/lib/TullyForge");
  fs::create_directories(tmp / "bare/bin");

  EXPECT_EQ(resource_directory(tmp / "build/tullyforge", tmp / "build", std::nullopt), tmp / "build");
  EXPECT_EQ(resource_directory(tmp / "prefix/bin/tullyforge", tmp / "build", std::nullopt),
            fs::canonical(tmp / "prefix/lib/TullyForge"));
  EXPECT_EQ(resource_directory(tmp / "bare/bin/tullyforge", tmp / "build", std::nullopt),
            fs::path("/usr/lib/TullyForge"));
  EXPECT_EQ(resource_directory(tmp / "bare/bin/tullyforge", tmp / "build", "/tmp/.mount_app"),
            fs::path("/tmp/.mount_app/usr/lib/TullyForge"));
}
