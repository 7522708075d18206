/*
 * Builds the workspace backup document and checks an incoming one before anything is stored.
 * build_workspace_export writes the fixed members, passing settings through settings_for_export
 * and normalising the profile, then adds the feature sections. read_workspace_import refuses in a
 * fixed order: not an object, wrong format, missing or blank exportedAt, missing or bad version,
 * then a newer version. Only after those checks does it rebuild settings and profile through their
 * update rules and run each section rule. It gathers every field error, so one bad section fails
 * the whole import and the caller gets nothing to apply.
 */
#include "domain/workspace/backup.hpp"

#include <cctype>

#include "domain/profile/profile.hpp"
#include "domain/settings/settings.hpp"

namespace tully::domain {
namespace {

// The members the backup writes itself. A feature section with one of these names is dropped so it
// cannot overwrite them.
bool is_core_member(std::string_view name) {
  return name == "format" || name == "version" || name == "exportedAt" || name == "settings" || name == "profile";
}

// "1", "2", … or a whole JSON number; anything else is not a version.
std::optional<long> read_version(const json& value) {
  if (value.is_number_integer()) return value.get<long>();
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  // A string is capped at nine digits so std::stol cannot overflow a long. "007" reads as 7. A
  // JSON integer passes unchecked, even 0 or -3, and the caller rejects those with its *version <
  // 1 test.
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return std::stol(text);
}

WorkspaceImport failed(ImportFailure failure, std::string message, FieldErrors errors = {}) {
  WorkspaceImport result;
  result.failure = failure;
  result.message = std::move(message);
  result.errors = std::move(errors);
  return result;
}

// Roots a rule's errors at its section. A field "body" becomes the section name itself, and any
// other field is joined under it with join_path. A message that starts "The body" is reworded to
// name the section instead.
void prefix_errors(FieldErrors& errors, const std::string& section) {
  for (auto& error : errors) {
    error.field = error.field == "body" ? section : join_path(section, error.field);
    if (error.message.rfind("The body", 0) == 0) error.message = section + " must be a JSON object.";
  }
}

// Drops every secret field from imported settings, so a backup never sets a credential and the
// stored ones stay. A non-object is returned untouched so the update rule reports it.
json strip_secrets(const json& settings) {
  json copy = settings;
  if (!copy.is_object()) return copy;
  for (const auto& info : secret_fields()) copy.erase(std::string(info.name));
  return copy;
}

}  // namespace

json build_workspace_export(const json& settings, const json& profile, const std::string& exported_at,
                            const std::map<std::string, json>& sections) {
  json document = {
      {"format", kWorkspaceFormat},
      {"version", std::to_string(kWorkspaceVersion)},
      {"exportedAt", exported_at},
      {"settings", settings_for_export(settings)},
      {"profile", normalize_profile(profile)},
  };
  for (const auto& [name, value] : sections) {
    if (!is_core_member(name)) document[name] = value;
  }
  return document;
}

WorkspaceImport read_workspace_import(const json& document, const json& stored_settings,
                                      const std::vector<WorkspaceSectionRule>& rules) {
  if (!document.is_object()) return failed(ImportFailure::malformed, "A workspace backup must be a JSON object.");
  const json* format = member(document, "format");
  // A missing member, a non-string or any other text all fail the same way.
  if (format == nullptr || *format != kWorkspaceFormat) {
    return failed(ImportFailure::malformed, "This file is not a TullyForge workspace backup.");
  }
  const json* exported_at = member(document, "exportedAt");
  if (exported_at == nullptr || !exported_at->is_string() || is_blank(exported_at->get<std::string>())) {
    return failed(ImportFailure::malformed, "The workspace backup has no exportedAt time.");
  }
  const json* version_value = member(document, "version");
  auto version = version_value ? read_version(*version_value) : std::nullopt;
  if (!version || *version < 1) {
    return failed(ImportFailure::malformed, "The workspace backup has no valid version.");
  }
  // A newer version gets its own failure kind so the caller can answer it differently from a
  // malformed file.
  if (*version > kWorkspaceVersion) {
    return failed(ImportFailure::unsupported_version,
                  "This backup was written by a newer version of TullyForge (format version " +
                      std::to_string(*version) + "); this version reads version " + std::to_string(kWorkspaceVersion) +
                      ".");
  }

  WorkspaceImport result;
  FieldErrors errors;
  if (const json* settings = member(document, "settings"); settings && !settings->is_null()) {
    // Imported settings replace the stored ones: laid over the defaults, not over the record.
    SettingsChange change = apply_settings_update(default_settings(), strip_secrets(*settings));
    // Settings errors are collected, not returned at once, so profile and section problems are
    // reported in the same answer.
    prefix_errors(change.errors, "settings");
    errors.insert(errors.end(), change.errors.begin(), change.errors.end());
    json record = change.record;
    json stored = normalize_settings(stored_settings);
    record["providerDiagnostics"] = stored["providerDiagnostics"];  // observations of this machine
    // An empty update re-reads the record and drops a local diagnostic of another endpoint.
    result.settings = apply_settings_update(record, json::object()).record;
  }
  if (const json* profile = member(document, "profile"); profile && !profile->is_null()) {
    ProfileChange change = apply_profile_update(json::object(), *profile);
    prefix_errors(change.errors, "profile");
    errors.insert(errors.end(), change.errors.begin(), change.errors.end());
    result.profile = change.record;
  }
  for (const auto& rule : rules) {
    const json* section = member(document, rule.name);
    if (section == nullptr || section->is_null()) continue;
    // A rule with no validate function accepts its section unchecked. A member the document lacks
    // or sets to null is skipped, and its stored data stays as it is.
    FieldErrors section_errors = rule.validate ? rule.validate(*section, rule.name) : FieldErrors{};
    errors.insert(errors.end(), section_errors.begin(), section_errors.end());
    // The section is kept even when it has errors. The check below then discards the whole result.
    result.sections[rule.name] = *section;
  }
  if (!errors.empty()) {
    return failed(ImportFailure::invalid, "The workspace backup has invalid fields; nothing was imported.",
                  std::move(errors));
  }
  return result;
}

}  // namespace tully::domain
