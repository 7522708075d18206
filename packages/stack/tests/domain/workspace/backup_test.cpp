/*
 * Tests the workspace backup. build_workspace_export turns stored settings, the profile and extra
 * sections into one document, and read_workspace_import checks such a document and returns the
 * parts to apply. Export drops secrets and diagnostics. Import ignores secrets, keeps this
 * machine's diagnostics, and takes sections only through the rules passed to it. It sorts failures
 * into malformed, unsupported_version and invalid, with field paths prefixed by the section name.
 */
#include "domain/workspace/backup.hpp"

#include <gtest/gtest.h>

#include "domain/profile/profile.hpp"
#include "domain/settings/settings.hpp"

namespace tully::domain {
namespace {

json stored_settings() {
  // Settings go through the normal update, then the key update sets localModelEndpoint.
  // Diagnostics and an API key are written straight into the record afterwards, so export has to
  // strip them itself.
  json settings = apply_settings_update(default_settings(), {{"theme", "business"},
                                                             {"language", "es-ES"},
                                                             {"aiRequestTimeoutSeconds", 240}})
                      .record;
  settings = apply_api_keys_update(settings, {{"localModelEndpoint", "http://localhost:8080/v1"}}).record;
  settings["providerDiagnostics"]["openai"] = {{"provider", "openai"}, {"code", "healthy"}};
  settings["openaiApiKey"] = "sk-should-never-leave";  // even if a caller slipped one in
  return settings;
}

json stored_profile() {
  return apply_profile_update(json::object(), {{"name", "Ada"}, {"summary", "Builds games."}}).record;
}

json exported() {
  // The extra sections include a version entry of 99, yet the document still carries version 1, so
  // a section cannot override the envelope.
  return build_workspace_export(stored_settings(), stored_profile(), "2026-12-15T05:00:00.000Z",
                                {{"resumes", json::array({json{{"id", "r1"}}})}, {"version", "99"}});
}

TEST(WorkspaceExport, CarriesFormatVersionTimeAndDataButNoSecrets) {
  json document = exported();
  EXPECT_EQ(document["format"], "tullyforge-workspace");
  EXPECT_EQ(document["version"], "1");
  EXPECT_EQ(document["exportedAt"], "2026-12-15T05:00:00.000Z");
  EXPECT_EQ(document["settings"]["theme"], "business");
  EXPECT_EQ(document["settings"]["aiRequestTimeoutSeconds"], 240);
  EXPECT_EQ(document["profile"]["name"], "Ada");
  EXPECT_EQ(document["resumes"][0]["id"], "r1");
  EXPECT_FALSE(document["settings"].contains("providerDiagnostics"));
  EXPECT_EQ(document.dump().find("sk-should-never-leave"), std::string::npos);
  // The text has appears nowhere in the output, so no has-prefixed flag is exported.
  EXPECT_EQ(document.dump().find("has"), std::string::npos);
}

TEST(WorkspaceImport, RoundTripsAnExportAndKeepsThisMachinesDiagnostics) {
  json elsewhere = default_settings();
  elsewhere["localModelEndpoint"] = "http://localhost:8080/v1";
  elsewhere["providerDiagnostics"]["local"] = {{"code", "healthy"}, {"endpoint", "http://localhost:8080/v1"}};
  // Only sections named by a rule are imported. This rule accepts a list and otherwise reports one
  // error at the section's path.
  WorkspaceSectionRule resumes{
      "resumes", [](const json& value, const std::string& path) {
        return value.is_array() ? FieldErrors{} : FieldErrors{{path, path + " must be a list."}};
      }};

  // The current settings come from another machine. Their local diagnostics must survive, while
  // the document's settings supply the rest.
  WorkspaceImport imported = read_workspace_import(exported(), elsewhere, {resumes});
  ASSERT_TRUE(imported.ok()) << imported.message;
  ASSERT_TRUE(imported.settings && imported.profile);
  EXPECT_EQ((*imported.settings)["theme"], "business");
  EXPECT_EQ((*imported.settings)["language"], "es-ES");
  EXPECT_EQ((*imported.settings)["aiRequestTimeoutSeconds"], 240);
  EXPECT_EQ((*imported.settings)["localModelEndpoint"], "http://localhost:8080/v1");
  EXPECT_EQ((*imported.settings)["providerDiagnostics"]["local"]["code"], "healthy");
  // Diagnostics were stripped at export, so none arrive from the document.
  EXPECT_FALSE((*imported.settings)["providerDiagnostics"].contains("openai"));
  EXPECT_EQ(*imported.profile, stored_profile());
  EXPECT_EQ(imported.sections.at("resumes"), json::array({json{{"id", "r1"}}}));
}

TEST(WorkspaceImport, SectionsTheDocumentLacksAreLeftAlone) {
  json document = {{"format", "tullyforge-workspace"},
                   {"version", 1},
                   {"exportedAt", "2026-01-01T00:00:00.000Z"},
                   {"profile", {{"name", "Only Me"}}}};
  // The document has no settings, so settings stays empty and the caller keeps its own. No rules
  // are passed, so sections stays empty as well.
  WorkspaceImport imported = read_workspace_import(document, default_settings());
  ASSERT_TRUE(imported.ok());
  EXPECT_FALSE(imported.settings);
  EXPECT_EQ((*imported.profile)["name"], "Only Me");
  EXPECT_TRUE(imported.sections.empty());
}

TEST(WorkspaceImport, SecretsInADocumentAreNeverImported) {
  // Keys added to the document's settings after export must not reach the imported record.
  json document = exported();
  document["settings"]["geminiApiKey"] = "AIza-from-file";
  document["settings"]["emailTransportPassword"] = "hunter2";
  WorkspaceImport imported = read_workspace_import(document, default_settings());
  ASSERT_TRUE(imported.ok());
  EXPECT_EQ(imported.settings->dump().find("AIza-from-file"), std::string::npos);
  EXPECT_EQ(imported.settings->dump().find("hunter2"), std::string::npos);
}

// failure is the expected classification, and field is checked only when that classification is
// invalid.
struct RejectCase {
  const char* name;
  std::function<void(json&)> edit;
  ImportFailure failure;
  const char* field;  // first field error, when the failure is `invalid`
};

class WorkspaceImportRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(WorkspaceImportRejects, ClassifiesTheFailure) {
  json document = exported();
  GetParam().edit(document);
  WorkspaceSectionRule resumes{
      "resumes", [](const json& value, const std::string& path) {
        return value.is_array() ? FieldErrors{} : FieldErrors{{path, path + " must be a list."}};
      }};
  // Every failure, whatever its class, must yield no settings, no profile and a non-empty message.
  WorkspaceImport imported = read_workspace_import(document, default_settings(), {resumes});
  EXPECT_EQ(imported.failure, GetParam().failure);
  EXPECT_FALSE(imported.message.empty());
  EXPECT_FALSE(imported.settings);
  EXPECT_FALSE(imported.profile);
  if (GetParam().failure == ImportFailure::invalid) {
    ASSERT_FALSE(imported.errors.empty());
    EXPECT_EQ(imported.errors[0].field, GetParam().field);
  }
}

// The envelope cases are malformed: a non-object, another format, no exportedAt, or a version
// given as a word or as 0. Version 2 or 7, as text or as a number, is unsupported_version. Content
// errors are invalid, with paths prefixed by their section, such as settings.language, or just the
// section name, as with resumes.
INSTANTIATE_TEST_SUITE_P(
    Documents, WorkspaceImportRejects,
    ::testing::Values(
        RejectCase{"array", [](json& d) { d = json::array(); }, ImportFailure::malformed, ""},
        RejectCase{"other_format", [](json& d) { d["format"] = "something-else"; }, ImportFailure::malformed, ""},
        RejectCase{"no_exported_at", [](json& d) { d.erase("exportedAt"); }, ImportFailure::malformed, ""},
        RejectCase{"version_text", [](json& d) { d["version"] = "one"; }, ImportFailure::malformed, ""},
        RejectCase{"version_zero", [](json& d) { d["version"] = "0"; }, ImportFailure::malformed, ""},
        RejectCase{"newer_version_text", [](json& d) { d["version"] = "2"; }, ImportFailure::unsupported_version, ""},
        RejectCase{"newer_version_number", [](json& d) { d["version"] = 7; }, ImportFailure::unsupported_version, ""},
        RejectCase{"bad_setting", [](json& d) { d["settings"]["language"] = "xx"; }, ImportFailure::invalid,
                   "settings.language"},
        RejectCase{"settings_not_object", [](json& d) { d["settings"] = "x"; }, ImportFailure::invalid, "settings"},
        RejectCase{"ai_timeout_out_of_range", [](json& d) { d["settings"]["aiRequestTimeoutSeconds"] = 3600; },
                   ImportFailure::invalid, "settings.aiRequestTimeoutSeconds"},
        RejectCase{"bad_endpoint", [](json& d) { d["settings"]["localModelEndpoint"] = "http://10.0.0.1/v1"; },
                   ImportFailure::invalid, "settings.localModelEndpoint"},
        RejectCase{"bad_profile", [](json& d) { d["profile"]["yearsExperience"] = "ten"; }, ImportFailure::invalid,
                   "profile.yearsExperience"},
        RejectCase{"bad_section", [](json& d) { d["resumes"] = "none"; }, ImportFailure::invalid, "resumes"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tully::domain
