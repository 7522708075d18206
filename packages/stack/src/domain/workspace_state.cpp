/*
 * Keeps the settings record, the profile and the sealed secrets in the database behind one object,
 * which caches the settings record and its serialised public view. Readers fill a cache outside
 * the cache lock and keep the result only if generation_ is unchanged. Each write commits in a
 * transaction and then calls invalidate, which bumps the generation and drops both caches. Secrets
 * are sealed and opened with box_, which may be absent: then no secret can be written or read and
 * none counts as stored. Sections registered through add_section take part in export and import.
 */
#include "domain/workspace_state.hpp"

#include "store/documents.hpp"
#include "util/time.hpp"

namespace tully::domain {
namespace {

// Gives the exception readable text made from the first error as "field: message", or a generic
// sentence for an empty list.
std::string first_message(const FieldErrors& errors) {
  return errors.empty() ? "The request was rejected." : errors.front().field + ": " + errors.front().message;
}

}  // namespace

ChangeRejected::ChangeRejected(FieldErrors list) : std::runtime_error(first_message(list)), errors(std::move(list)) {}

WorkspaceState::WorkspaceState(store::Database& db, std::unique_ptr<secrets::SecretBox> box,
                               ai::ProviderEndpoints endpoints, ai::ProbeOptions probe_options)
    : db_(db), box_(std::move(box)), endpoints_(std::move(endpoints)), probe_options_(probe_options) {}

json WorkspaceState::load_settings() const {
  auto stored = store::load_document(db_, kSettingsDocument);
  return stored ? normalize_settings(*stored) : default_settings();
}

json WorkspaceState::settings() const {
  uint64_t generation;
  {
    std::lock_guard lock(cache_mutex_);
    if (settings_cache_) return *settings_cache_;
    generation = generation_;
  }
  // Loaded without the cache lock (a writer holds the database while it invalidates); kept only when no write
  // happened meanwhile.
  json record = load_settings();
  std::lock_guard lock(cache_mutex_);
  if (generation == generation_) settings_cache_ = record;
  return record;
}

std::shared_ptr<const std::string> WorkspaceState::public_settings_text() const {
  uint64_t generation;
  {
    std::lock_guard lock(cache_mutex_);
    if (public_cache_) return public_cache_;
    generation = generation_;
  }
  // settings() may fill its own cache here. The generation taken above still guards the text, so a
  // write that lands meanwhile keeps it uncached.
  auto text = std::make_shared<const std::string>(
      public_settings_view(settings(), stored_secrets()).dump(-1, ' ', false, json::error_handler_t::replace));
  std::lock_guard lock(cache_mutex_);
  if (generation == generation_) public_cache_ = text;
  return text;
}

// The bump happens under the cache lock, so a load that began earlier sees a different generation
// and discards its result.
void WorkspaceState::invalidate() {
  std::lock_guard lock(cache_mutex_);
  ++generation_;
  settings_cache_.reset();
  public_cache_.reset();
}

StoredSecrets WorkspaceState::stored_secrets() const {
  return db_.read([&] {
    StoredSecrets stored;
    // A value that no longer opens (its data key was lost) is not a usable credential: the "has…" flags must say so.
    auto statement = db_.prepare("SELECT name, sealed FROM secrets");
    while (statement.step()) {
      std::string name = statement.text(0);
      // A row whose name matches no secret field is ignored.
      if (!box_ || !box_->open(statement.text(1))) continue;
      for (const auto& info : secret_fields())
        if (info.name == name) stored.insert(info.field);
    }
    return stored;
  });
}

std::optional<std::string> WorkspaceState::read_secret(SecretField field) const {
  // With no box, a stored secret reads as nothing, the same as no secret stored.
  if (!box_) return std::nullopt;
  auto sealed = db_.read([&]() -> std::optional<std::string> {
    auto statement = db_.prepare("SELECT sealed FROM secrets WHERE name = ?");
    statement.bind(1, secret_field_info(field).name);
    if (!statement.step()) return std::nullopt;
    return statement.text(0);
  });
  if (!sealed) return std::nullopt;
  return box_->open(*sealed);
}

// Runs inside change_settings' transaction, which has already made sure box_ exists for every
// value being written. The upsert replaces an existing sealed value and stamps updated_at. An
// absent value deletes the row.
void WorkspaceState::write_secrets(const std::vector<SecretChange>& secrets) {
  for (const auto& change : secrets) {
    auto name = secret_field_info(change.field).name;
    if (change.value) {
      db_.prepare(
             "INSERT INTO secrets (name, sealed, updated_at) VALUES (?, ?, ?) "
             "ON CONFLICT(name) DO UPDATE SET sealed = excluded.sealed, updated_at = excluded.updated_at")
          .bind(1, name)
          .bind(2, box_->seal(*change.value))
          .bind(3, iso_now())
          .run();
    } else {
      db_.prepare("DELETE FROM secrets WHERE name = ?").bind(1, name).run();
    }
  }
}

json WorkspaceState::change_settings(const std::function<SettingsChange(const json& stored)>& rule) {
  // Read, merge and write under one write lock, and the record and its secrets commit together.
  db_.transaction([&] {
    auto change = rule(load_settings());
    if (!change.ok()) throw ChangeRejected(change.errors);
    // Every secret is checked before anything is written. The throw rolls back the transaction, so
    // no partial change is stored.
    for (const auto& secret : change.secrets)
      if (secret.value && !box_) throw SecretsUnavailable("Secrets cannot be stored: the workspace key is unavailable.");
    store::save_document(db_, kSettingsDocument, change.record);
    write_secrets(change.secrets);
  });
  invalidate();
  // The answer is rebuilt through public_settings_text, which reloads the record and refills both
  // caches.
  return json::parse(*public_settings_text());
}

json WorkspaceState::update_settings(const json& body) {
  return change_settings([&](const json& stored) { return apply_settings_update(stored, body); });
}

json WorkspaceState::update_api_keys(const json& body) {
  return change_settings([&](const json& stored) { return apply_api_keys_update(stored, body); });
}

json WorkspaceState::update_job_taxonomy(const json& body) {
  return change_settings([&](const json& stored) { return apply_job_taxonomy_update(stored, body); });
}

// The probe runs outside any transaction. Its outcome is then stored through change_settings,
// which also drops the caches.
json WorkspaceState::test_api_key(const json& body) {
  auto request = read_test_api_key_body(body, settings(), [this](SecretField field) { return read_secret(field); });
  if (!request.target) throw ChangeRejected(request.errors);
  auto result = ai::probe_provider(*request.target, endpoints_, probe_options_);
  // A diagnostic change carries no secrets, so it succeeds even without a box.
  change_settings([&](const json& stored) { return SettingsChange{record_provider_diagnostic(stored, result), {}, {}}; });
  return ai::test_result_json(result);
}

json WorkspaceState::profile() const {
  auto stored = store::load_document(db_, kProfileDocument);
  return stored ? normalize_profile(*stored) : default_profile();
}

json WorkspaceState::update_profile(const json& body) {
  // The profile is read and written in one transaction, so two updates cannot merge over the same
  // stored record. The profile is never cached, so nothing needs invalidating.
  return db_.transaction([&] {
    auto change = apply_profile_update(profile(), body);
    if (!change.ok()) throw ChangeRejected(change.errors);
    store::save_document(db_, kProfileDocument, change.record);
    return change.record;
  });
}

void WorkspaceState::add_section(WorkspaceSection section) { sections_.push_back(std::move(section)); }

json WorkspaceState::export_workspace() const {
  // Sections, settings and profile are read in one read, so the document reflects a single state.
  // settings() may still answer from its cache.
  return db_.read([&] {
    std::map<std::string, json> sections;
    for (const auto& section : sections_) sections[section.name] = section.export_data(db_);
    return build_workspace_export(settings(), profile(), iso_now(), sections);
  });
}

void WorkspaceState::import_workspace(const json& document) {
  std::vector<WorkspaceSectionRule> rules;
  for (const auto& section : sections_) rules.push_back({section.name, section.validate});
  db_.transaction([&] {
    // The plan is made inside the transaction from the stored settings, so stored diagnostics
    // carry over. Any refusal thrown here rolls back every section.
    auto plan = read_workspace_import(document, load_settings(), rules);
    if (!plan.ok()) throw ImportRefused(plan.failure, plan.message, plan.errors);
    if (plan.settings) store::save_document(db_, kSettingsDocument, *plan.settings);
    if (plan.profile) store::save_document(db_, kProfileDocument, *plan.profile);
    for (const auto& section : sections_) {
      auto it = plan.sections.find(section.name);
      // A section the plan lacks keeps its stored data.
      if (it != plan.sections.end()) section.import_data(db_, it->second);
    }
  });
  // Called only after commit, so no reader caches a settings record the transaction could still
  // roll back.
  invalidate();
}

}  // namespace tully::domain
