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
#include "domain/profile/profile.hpp"
#include "domain/settings/settings.hpp"
#include "domain/workspace/backup.hpp"
#include "secrets/secret_keeper.hpp"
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

// How the data key is (re)opened: told whether it may mint a new key (only while no sealed secret exists).
using SecretBoxOpener = std::function<secrets::SecretBoxResult(bool may_create_key)>;

class WorkspaceState {
 public:
  // Rules refuse with a Refusal: invalid fields (invalid_field, with the fields as details), secrets that cannot
  // be opened or written while the keyring is locked (secrets_locked) or no key could be had (secrets_unavailable),
  // an import that is not a backup (bad_request) or breaks a rule (invalid_field).
  WorkspaceState(store::Database& db, SecretBoxOpener open_box, ai::ProviderEndpoints endpoints,
                 ai::ProbeOptions probe_options = {});

  // The normalised settings record (no secrets) for features that follow the settings (AI routing, providers).
  json settings() const;
  // GET /api/settings, serialised once per change: it is read on every navigation.
  std::shared_ptr<const std::string> public_settings_text() const;

  json update_settings(const json& body);
  json update_api_keys(const json& body);
  json update_job_taxonomy(const json& body);
  // POST /api/settings/test-api-key: probes the provider and keeps the outcome as its diagnostic.
  json test_api_key(const json& body);
  // Keeps the outcome of a check or of a real AI call as the provider's diagnostic (the readiness record).
  void record_diagnostic(const ai::ProbeResult& result);
  const ai::ProviderEndpoints& endpoints() const { return endpoints_; }
  const ai::ProbeOptions& probe_options() const { return probe_options_; }

  json profile() const;
  json update_profile(const json& body);

  void add_section(WorkspaceSection section);
  json export_workspace() const;
  // Validates everything first, then replaces settings, profile and sections in one transaction.
  void import_workspace(const json& document);

  // A stored secret's value (nothing when none is stored); refuses while stored secrets are locked.
  std::optional<std::string> read_secret(SecretField field) const;
  // Which secrets are stored. With the key at hand only values that open count; while locked every stored row does.
  StoredSecrets stored_secrets() const;
  secrets::SecretsState secrets_state() const { return keeper_->state(); }

 private:
  json load_settings() const;
  json change_settings(const std::function<SettingsChange(const json& stored)>& rule);
  void write_secrets(const std::vector<SecretChange>& secrets);
  // The box for a use of a secret: tries the keyring again while locked; refuses when there is still no key.
  secrets::SecretBox& box_for_use() const;
  uint64_t invalidate() const;  // answers the new generation

  store::Database& db_;
  std::unique_ptr<secrets::SecretKeeper> keeper_;
  ai::ProviderEndpoints endpoints_;
  ai::ProbeOptions probe_options_;
  std::vector<WorkspaceSection> sections_;
  mutable std::mutex cache_mutex_;
  mutable std::optional<json> settings_cache_;
  mutable std::shared_ptr<const std::string> public_cache_;
  mutable uint64_t generation_ = 0;  // bumped by every write, so a load that raced a write is not cached
};

inline constexpr std::string_view kSettingsDocument = "settings";
inline constexpr std::string_view kProfileDocument = "profile";

}  // namespace tully::domain
