// The settings record, the profile and the stored secrets as one service over the database: loads, merges,
// stores and caches them using the settings and profile rules, and exports or imports the whole workspace.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ai/provider_endpoints.hpp"
#include "ai/provider_probe.hpp"
#include "domain/profile.hpp"
#include "domain/settings.hpp"
#include "domain/workspace_export.hpp"
#include "secrets/secret_box.hpp"
#include "store/database.hpp"

namespace tully::domain {

// A later feature's part of the workspace backup: how it is written, checked and restored. import_data runs
// inside the import's transaction and replaces the feature's data.
struct WorkspaceSection {
  std::string name;
  std::function<json(store::Database&)> export_data;
  std::function<FieldErrors(const json& value, const std::string& path)> validate;
  std::function<void(store::Database&, const json& value)> import_data;
};

// A rejected change: the fields and why, for a 422.
struct ChangeRejected : std::runtime_error {
  explicit ChangeRejected(FieldErrors errors);
  FieldErrors errors;
};

// The secret store could not be opened (no key): writing a secret is impossible, everything else works.
struct SecretsUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class WorkspaceState {
 public:
  WorkspaceState(store::Database& db, std::unique_ptr<secrets::SecretBox> box, ai::ProviderEndpoints endpoints,
                 ai::ProbeOptions probe_options = {});

  // The normalised settings record (no secrets) for features that follow the settings (AI routing, providers).
  json settings() const;
  // GET /api/settings, serialised once per change: it is read on every navigation.
  std::shared_ptr<const std::string> public_settings_text() const;

  json update_settings(const json& body);   // throws ChangeRejected
  json update_api_keys(const json& body);   // throws ChangeRejected, SecretsUnavailable
  json update_job_taxonomy(const json& body);
  // POST /api/settings/test-api-key: probes the provider and keeps the outcome as its diagnostic.
  json test_api_key(const json& body);

  json profile() const;
  json update_profile(const json& body);  // throws ChangeRejected

  void add_section(WorkspaceSection section);
  json export_workspace() const;
  // Validates everything first, then replaces settings, profile and sections in one transaction.
  // Throws ImportRefused.
  void import_workspace(const json& document);

  std::optional<std::string> read_secret(SecretField field) const;
  StoredSecrets stored_secrets() const;

 private:
  json load_settings() const;
  json change_settings(const std::function<SettingsChange(const json& stored)>& rule);
  void write_secrets(const std::vector<SecretChange>& secrets);
  void invalidate();

  store::Database& db_;
  std::unique_ptr<secrets::SecretBox> box_;
  ai::ProviderEndpoints endpoints_;
  ai::ProbeOptions probe_options_;
  std::vector<WorkspaceSection> sections_;
  mutable std::mutex cache_mutex_;
  mutable std::optional<json> settings_cache_;
  mutable std::shared_ptr<const std::string> public_cache_;
  uint64_t generation_ = 0;  // bumped by every write, so a load that raced a write is not cached
};

struct ImportRefused : std::runtime_error {
  ImportRefused(ImportFailure failure, std::string message, FieldErrors errors)
      : std::runtime_error(std::move(message)), failure(failure), errors(std::move(errors)) {}
  ImportFailure failure;
  FieldErrors errors;
};

inline constexpr std::string_view kSettingsDocument = "settings";
inline constexpr std::string_view kProfileDocument = "profile";

}  // namespace tully::domain
