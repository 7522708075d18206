// The studio directory (studios_schema.hpp). Every change is one transaction together with its search-index entry
// (type `studios`), so a killed stack leaves each change whole or absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/studios/record.hpp"
#include "store/database.hpp"

namespace tully::domain {

class Classifier;

struct StudioFilter {
  std::string q;     // a case-insensitive part of the name, description or location
  std::string type;  // exact
  std::string size;  // exact
  std::optional<bool> remote;
};

// Ordered by name ignoring case.
std::vector<Studio> list_studios(store::Database& db, const StudioFilter& filter = {});
// Refuses (not_found, "Studio not found.") an unknown id.
Studio load_studio(store::Database& db, std::string_view id);
std::optional<Studio> find_studio(store::Database& db, std::string_view id);  // inside a transaction or read

Studio create_studio(store::Database& db, const nlohmann::json& body);
// Merges the body into the stored studio (apply_studio_body) and sets updatedAt.
Studio update_studio(store::Database& db, std::string_view id, const nlohmann::json& body);
// Removes the studio and its search entry; a seeded studio is remembered so no seed brings it back.
void delete_studio(store::Database& db, std::string_view id);
// Sets the AI brief of a studio that still exists (not_found otherwise) and answers it.
Studio set_studio_enrichment(store::Database& db, std::string_view id, const nlohmann::json& enrichment);

// Inserts a studio built elsewhere (a seed entry, a discovered company) with its search entry. Call inside a
// transaction.
void insert_studio(store::Database& db, const Studio& studio);
// Rewrites a stored studio and its search entry. Call inside a transaction.
void save_studio(store::Database& db, const Studio& studio);
// The first studio (oldest) whose normalised name is this one's. Call inside a transaction or read.
std::optional<Studio> find_studio_by_name(store::Database& db, std::string_view name);
std::int64_t studio_count(store::Database& db);

// A company a scrape found. Texts as the page gave them; the upsert checks and trims them.
struct DiscoveredStudio {
  std::string name, website, logo, careers_url, location;
  std::vector<std::string> technologies, common_roles;
  bool remote = false;  // a posting of it was remote
};
struct StudioUpsert {
  std::string id;
  bool added = false;
  bool updated = false;
};
// Matches the company by its normalised name. A new one is added (origin `scraped`, typed by the classifier's studio
// rules, else blank); a known one gets its blank fields filled and its lists merged, never a non-blank field
// overwritten and never remoteWork set to false. Nothing for a blank or over-long name, or when the directory is
// full. One transaction (or part of the caller's).
std::optional<StudioUpsert> upsert_discovered_studio(store::Database& db, const DiscoveredStudio& found,
                                                     const Classifier& classifier);

// The backup section: {"version": 1, "studios": [record], "removedSeedIds": [id]}.
inline constexpr int kStudiosExportVersion = 1;
nlohmann::json export_studios(store::Database& db);
FieldErrors validate_studios_export(const nlohmann::json& document, const std::string& path);
// Replaces every studio and the remembered seed removals, and rebuilds their search entries.
void import_studios(store::Database& db, const nlohmann::json& document);

}  // namespace tully::domain
