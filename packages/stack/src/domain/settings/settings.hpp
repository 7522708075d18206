// The workspace settings record: its defaults, how a stored or incoming record is read, how a
// PUT body is merged over the stored record, and the view the API returns. Secrets (provider
// keys, the SMTP password) never live in the record: they travel as SecretChange values to be
// sealed and stored apart, and the view only says whether each one is stored.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ai/provider.hpp"
#include "ai/provider_probe.hpp"
#include "domain/json_fields.hpp"

namespace tully::domain {

inline constexpr std::string_view kSettingsId = "default";

// Stands in for a stored credential in GET /api/settings. Sent back (or sent blank) it means
// "keep the stored key"; it is never stored as a key itself.
inline constexpr std::string_view kSecretMask = "********";

enum class SecretField { gemini_api_key, openai_api_key, claude_api_key, huggingface_token, email_transport_password };

struct SecretFieldInfo {
  SecretField field;
  std::string_view name;      // member name in bodies: "geminiApiKey", …
  std::string_view has_flag;  // "hasGeminiKey", …
  bool is_provider_key;       // shown masked in the view; the SMTP password is only flagged
};
const std::array<SecretFieldInfo, 5>& secret_fields();
const SecretFieldInfo& secret_field_info(SecretField field);
std::optional<SecretField> secret_field_for(ai::Provider provider);  // nothing for `local`

// A secret to store (value) or to delete (nothing).
struct SecretChange {
  SecretField field;
  std::optional<std::string> value;
};
using StoredSecrets = std::set<SecretField>;
using SecretReader = std::function<std::optional<std::string>(SecretField)>;

// The outcome of a write: the new record (the stored one unchanged when there are errors), the
// secrets to store or delete, and the rejected fields (answer 422 with them). The apply_* rules take
// the stored record as normalize_settings() read it and normalise the result once.
struct SettingsChange {
  json record;
  std::vector<SecretChange> secrets;
  FieldErrors errors;
  bool ok() const { return errors.empty(); }
};

// The full record with every default, id "default".
json default_settings();

// Reads any JSON value as a settings record: every member takes its rule and default; secret
// members and `has…` flags are dropped.
json normalize_settings(const json& record);

// PUT /api/settings. Records merge member by member; lists, free-form maps (content overrides)
// and each purpose's routing entry are replaced; null resets a member to its default. A body that
// sets `preferredProvider` without `preferredModel` clears the stored model. `id`, `has…` flags
// and `providerDiagnostics` are the stack's own and ignored.
SettingsChange apply_settings_update(const json& stored, const json& body);

// PUT /api/settings/api-keys: `localModelEndpoint`, `localModelName` and the secrets. A blank or
// masked key leaves the stored one alone; an empty `emailTransportPassword` deletes it.
SettingsChange apply_api_keys_update(const json& stored, const json& body);

// PUT /api/settings/job-taxonomy: replaces the taxonomy.
SettingsChange apply_job_taxonomy_update(const json& stored, const json& body);

// GET /api/settings from a normalised record: each stored provider key shown as kSecretMask, the
// `has…` flags (hasLocalKey: a local endpoint is stored) and `secretsState` ("available", or
// "locked" while the keyring holding the data key does not give it, or "unavailable").
json public_settings_view(const json& record, const StoredSecrets& stored, std::string_view secrets_state = "available");

// POST /api/settings/test-api-key {provider, key, model} over the normalised settings: the target to
// probe. A blank or masked key means the stored credential (for `local` the stored endpoint, else the
// default one).
struct ProbeRequest {
  std::optional<ai::ProbeTarget> target;
  FieldErrors errors;
};
ProbeRequest read_test_api_key_body(const json& body, const json& settings, const SecretReader& read_secret);

// Keeps a probe's outcome as providerDiagnostics[<provider>].
json record_provider_diagnostic(const json& settings, const ai::ProbeResult& result);

// Which provider and model serve an AI purpose ("chat", "resume", …).
struct AiRoute {
  ai::Provider provider = ai::Provider::local;
  std::string model;  // may be empty: the provider's default
};
AiRoute route_for_purpose(const json& settings, std::string_view purpose);

// JSON Schemas from the field table, for the API reference: a PUT /api/settings body, and the
// GET view (with the has… flags and secretsState).
json settings_body_schema();
json settings_view_schema();

// The settings as a workspace export carries them: no secrets, flags or diagnostics.
json settings_for_export(const json& record);

}  // namespace tully::domain
