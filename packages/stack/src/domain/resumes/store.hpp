// Stored résumés (resume_schema.hpp). Every change is one transaction together with its reward (record_action) and
// its search-index entry, so a killed stack leaves each change whole or absent. Exactly one résumé is the default
// whenever any exists: the first one becomes it, and deleting it hands it to the most recently updated one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/json_fields.hpp"
#include "store/database.hpp"

namespace tully::domain {

struct StoredResume {
  std::string id;
  std::string name;
  std::string template_id;
  std::string theme;
  bool is_default = false;
  nlohmann::json content;  // read_resume_content's shape
  std::int64_t revision = 1;
  std::string created_at;
  std::string updated_at;
};

// The record the API returns: {id, name, template, theme, isDefault, <content members>, createdAt, updatedAt}.
nlohmann::json resume_record(const StoredResume& resume);

// Every text of a résumé's content, one per line, in the record's order: what matching and prompts read.
std::string resume_plain_text(const StoredResume& resume);

// The default first, then the most recently updated.
nlohmann::json list_resumes(store::Database& db);
// Refuses (not_found, "Resume not found") an unknown id.
StoredResume load_resume(store::Database& db, std::string_view id);

// POST: {name, template?, theme?, isDefault?, <content>}. An empty personalInfo is filled from `profile`.
StoredResume create_resume(store::Database& db, const nlohmann::json& body, const nlohmann::json& profile);
// PUT: replaces the content (absent members are cleared); keeps name, template and theme unless sent; keeps
// createdAt and the default flag, except that isDefault: true makes this résumé the default.
StoredResume update_resume(store::Database& db, std::string_view id, const nlohmann::json& body);
// Writes an AI rewrite of revision `read_revision`: the previous content becomes a version, and the new content, its
// reward and its index entry commit in the same transaction. Refuses (conflict) when the résumé was saved since it
// was read, and (not_found) when it is gone.
StoredResume save_rewritten_resume(store::Database& db, std::string_view id, std::int64_t read_revision,
                                   const nlohmann::json& content);
// Removes the résumé, its versions and analyses, and its index entry; moves the default on when it was the default.
void delete_resume(store::Database& db, std::string_view id);

struct ResumeCounts {
  std::int64_t count = 0;
  std::optional<std::string> last_updated;  // the newest updatedAt
};
ResumeCounts resume_counts(store::Database& db);

// The backup section: {"version": 1, "resumes": [record + revision], "versions": [{id, resumeId, revision, content,
// createdAt}]}.
inline constexpr int kResumeExportVersion = 1;
nlohmann::json export_resumes(store::Database& db);
FieldErrors validate_resumes_export(const nlohmann::json& document, const std::string& path);
// Replaces every résumé and version, rebuilds their index entries and leaves exactly one default.
void import_resumes(store::Database& db, const nlohmann::json& document);

}  // namespace tully::domain
