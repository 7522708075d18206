#include "domain/workspace/workspace_state.hpp"

#include "domain/settings/secret_store.hpp"
#include "store/documents.hpp"
#include "util/time.hpp"

namespace tully::domain {
namespace {

// The one message every feature that needs a credential shows while the keyring is locked.
constexpr const char* kLockedMessage =
    "Your keyring is locked, so stored credentials cannot be used. Unlock it (for example by signing in to your "
    "desktop session again) and try again.";

[[noreturn]] void refuse_without_key(secrets::SecretsState state) {
  if (state == secrets::SecretsState::locked)
    throw Refusal(RefusalKind::unavailable, refusal_codes::secrets_locked, kLockedMessage);
  throw Refusal(RefusalKind::unavailable, refusal_codes::secrets_unavailable,
                "Secrets cannot be stored: the workspace key is unavailable.");
}

// Whether a body names a secret to store, so the keyring is consulted before the write lock is taken.
bool stores_a_secret(const json& body) {
  if (!body.is_object()) return false;
  for (const auto& info : secret_fields()) {
    const json* value = member(body, info.name);
    if (value != nullptr && value->is_string() && !is_blank(value->get_ref<const std::string&>())) return true;
  }
  return false;
}

}  // namespace

WorkspaceState::WorkspaceState(store::Database& db, SecretBoxOpener open_box, ai::ProviderEndpoints endpoints,
                               ai::ProbeOptions probe_options)
    : db_(db),
      keeper_(std::make_unique<secrets::SecretKeeper>([this, open = std::move(open_box)] {
        // Never a new key while sealed secrets exist: they would silently stop opening.
        return open(!db_.read([&] { return any_sealed_secret(db_); }));
      })),
      endpoints_(std::move(endpoints)),
      probe_options_(probe_options) {}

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
  auto text = std::make_shared<const std::string>(
      public_settings_view(settings(), stored_secrets(), secrets::secrets_state_name(keeper_->state()))
          .dump(-1, ' ', false, json::error_handler_t::replace));
  std::lock_guard lock(cache_mutex_);
  if (generation == generation_) public_cache_ = text;
  return text;
}

uint64_t WorkspaceState::invalidate() const {
  std::lock_guard lock(cache_mutex_);
  settings_cache_.reset();
  public_cache_.reset();
  return ++generation_;
}

StoredSecrets WorkspaceState::stored_secrets() const {
  secrets::SecretBox* box = keeper_->current();
  const auto sealed = db_.read([&] { return load_sealed_secrets(db_); });
  StoredSecrets stored;
  for (const auto& row : sealed) {
    // With the key at hand, a value that no longer opens is not a usable credential and the flag says so; while
    // locked, what is stored still counts (it opens again once the keyring is unlocked).
    if (box && !box->open(row.sealed)) continue;
    for (const auto& info : secret_fields())
      if (info.name == row.name) stored.insert(info.field);
  }
  return stored;
}

secrets::SecretBox& WorkspaceState::box_for_use() const {
  const auto before = keeper_->state();
  secrets::SecretBox* box = keeper_->acquire();
  if (keeper_->state() != before) invalidate();  // GET /api/settings shows secretsState
  if (!box) refuse_without_key(keeper_->state());
  return *box;
}

std::optional<std::string> WorkspaceState::read_secret(SecretField field) const {
  auto sealed = db_.read([&] { return load_sealed_secret(db_, secret_field_info(field).name); });
  if (!sealed) return std::nullopt;
  return box_for_use().open(*sealed);
}

void WorkspaceState::write_secrets(const std::vector<SecretChange>& secrets) {
  for (const auto& change : secrets) {
    auto name = secret_field_info(change.field).name;
    if (!change.value) {
      delete_sealed_secret(db_, name);
      continue;
    }
    // Sealed only with the workspace's own key, never a stand-in while the keyring is locked.
    secrets::SecretBox* box = keeper_->current();
    if (!box) refuse_without_key(keeper_->state());
    save_sealed_secret(db_, name, box->seal(*change.value));
  }
}

json WorkspaceState::change_settings(const std::function<SettingsChange(const json& stored)>& rule) {
  // Read, merge and write under one write lock, and the record and its secrets commit together.
  json record = db_.transaction([&] {
    auto change = rule(load_settings());
    if (!change.ok()) throw rejected_fields(change.errors);
    store::save_document(db_, kSettingsDocument, change.record);
    write_secrets(change.secrets);
    return std::move(change.record);
  });
  const uint64_t generation = invalidate();
  // The written record is already normalised: it becomes the cache and the answer as it is.
  json view = public_settings_view(record, stored_secrets(), secrets::secrets_state_name(keeper_->state()));
  auto text = std::make_shared<const std::string>(view.dump(-1, ' ', false, json::error_handler_t::replace));
  std::lock_guard lock(cache_mutex_);
  if (generation == generation_) {  // unless a later write came first
    settings_cache_ = std::move(record);
    public_cache_ = std::move(text);
  }
  return view;
}

json WorkspaceState::update_settings(const json& body) {
  if (stores_a_secret(body)) box_for_use();
  return change_settings([&](const json& stored) { return apply_settings_update(stored, body); });
}

json WorkspaceState::update_api_keys(const json& body) {
  if (stores_a_secret(body)) box_for_use();
  return change_settings([&](const json& stored) { return apply_api_keys_update(stored, body); });
}

json WorkspaceState::update_job_taxonomy(const json& body) {
  return change_settings([&](const json& stored) { return apply_job_taxonomy_update(stored, body); });
}

json WorkspaceState::test_api_key(const json& body) {
  auto request = read_test_api_key_body(body, settings(), [this](SecretField field) { return read_secret(field); });
  if (!request.target) throw rejected_fields(request.errors);
  auto result = ai::probe_provider(*request.target, endpoints_, probe_options_);
  record_diagnostic(result);
  return ai::test_result_json(result);
}

void WorkspaceState::record_diagnostic(const ai::ProbeResult& result) {
  change_settings([&](const json& stored) { return SettingsChange{record_provider_diagnostic(stored, result), {}, {}}; });
}

json WorkspaceState::profile() const {
  auto stored = store::load_document(db_, kProfileDocument);
  return stored ? normalize_profile(*stored) : default_profile();
}

json WorkspaceState::update_profile(const json& body) {
  return db_.transaction([&] {
    auto change = apply_profile_update(profile(), body);
    if (!change.ok()) throw rejected_fields(change.errors);
    store::save_document(db_, kProfileDocument, change.record);
    return change.record;
  });
}

void WorkspaceState::add_section(WorkspaceSection section) { sections_.push_back(std::move(section)); }

json WorkspaceState::export_workspace() const {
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
    auto plan = read_workspace_import(document, load_settings(), rules);
    if (plan.failure == ImportFailure::malformed)
      throw Refusal(RefusalKind::malformed, refusal_codes::bad_request, plan.message,
                    plan.errors.empty() ? json(nullptr) : field_errors_details(plan.errors));
    if (!plan.ok())
      throw Refusal(RefusalKind::invalid, refusal_codes::invalid_field, plan.message,
                    plan.errors.empty() ? json(nullptr) : field_errors_details(plan.errors));
    if (plan.settings) store::save_document(db_, kSettingsDocument, *plan.settings);
    if (plan.profile) store::save_document(db_, kProfileDocument, *plan.profile);
    for (const auto& section : sections_) {
      auto it = plan.sections.find(section.name);
      if (it != plan.sections.end()) section.import_data(db_, it->second);
    }
  });
  invalidate();
}

}  // namespace tully::domain
