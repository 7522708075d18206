// The workspace backup document: {format, version, exportedAt, settings, profile, …}. Later
// features add their data as further named sections. Secrets are never part of it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "domain/json_fields.hpp"

namespace tully::domain {

inline constexpr std::string_view kWorkspaceFormat = "tullyforge-workspace";
inline constexpr int kWorkspaceVersion = 1;

// Builds the document. `settings` is the stored settings record (secrets, flags and diagnostics
// are stripped here), `profile` the stored profile, `sections` further members by name (a name
// that collides with a member above is ignored). `version` is written as text ("1"): the client
// only accepts backups whose version is a string.
json build_workspace_export(const json& settings, const json& profile, const std::string& exported_at,
                            const std::map<std::string, json>& sections = {});

// How a later feature's section is checked on import. Returns the problems found, with paths
// under `path` (the section's name).
struct WorkspaceSectionRule {
  std::string name;
  std::function<FieldErrors(const json& value, const std::string& path)> validate;
};

enum class ImportFailure {
  none,
  malformed,            // not a backup document at all: answer 400
  unsupported_version,  // written by a newer TullyForge: answer 422
  invalid,              // a section breaks its rules: answer 422 with `errors`
};

struct WorkspaceImport {
  ImportFailure failure = ImportFailure::none;
  std::string message;  // readable English when failure != none
  FieldErrors errors;
  // Present sections only: a section the document lacks leaves the stored data alone.
  std::optional<json> settings;          // the new settings record, ready to store (stored diagnostics kept)
  std::optional<json> profile;           // the new profile record, ready to store
  std::map<std::string, json> sections;  // sections with a rule, checked, for their features to apply
  bool ok() const { return failure == ImportFailure::none; }
};

// Validates everything before anything is applied, so the caller can replace all sections in
// one transaction. Secrets in an imported document are ignored; stored ones stay.
WorkspaceImport read_workspace_import(const json& document, const json& stored_settings,
                                      const std::vector<WorkspaceSectionRule>& rules = {});

}  // namespace tully::domain
