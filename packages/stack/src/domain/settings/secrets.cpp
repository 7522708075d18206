// Where the settings meet their secrets: the public view, the probe target of a key test, and
// the export form without secrets.

#include "ai/local_endpoint.hpp"
#include "domain/settings/internal.hpp"

namespace tully::domain {

// The five secret members: enum, body member name, has-flag name, and whether the member is a
// provider key. Only provider keys are masked in the public view; the e-mail password shows only
// its flag.
const std::array<SecretFieldInfo, 5>& secret_fields() {
  static const std::array<SecretFieldInfo, 5> fields = {{
      {SecretField::gemini_api_key, "geminiApiKey", "hasGeminiKey", true},
      {SecretField::openai_api_key, "openaiApiKey", "hasOpenaiKey", true},
      {SecretField::claude_api_key, "claudeApiKey", "hasClaudeKey", true},
      {SecretField::huggingface_token, "huggingfaceToken", "hasHuggingfaceToken", true},
      {SecretField::email_transport_password, "emailTransportPassword", "hasEmailTransportPassword", false},
  }};
  return fields;
}

const SecretFieldInfo& secret_field_info(SecretField field) {
  for (const auto& info : secret_fields()) {
    if (info.field == field) return info;
  }
  // A field missing from the table returns the first entry (the Gemini key).
  return secret_fields().front();
}

std::optional<SecretField> secret_field_for(ai::Provider provider) {
  switch (provider) {
    case ai::Provider::gemini:
      return SecretField::gemini_api_key;
    case ai::Provider::openai:
      return SecretField::openai_api_key;
    case ai::Provider::claude:
      return SecretField::claude_api_key;
    case ai::Provider::huggingface:
      return SecretField::huggingface_token;
    case ai::Provider::local:
      // The local provider has no stored secret; its credential is the endpoint in the settings
      // record.
      return std::nullopt;
  }
  return std::nullopt;
}

// Copies the record and adds a has-flag for each secret found in stored. Stored provider keys are
// shown as kSecretMask, never as their values. hasLocalKey reports whether the record holds
// localModelEndpoint.
json public_settings_view(const json& record, const StoredSecrets& stored, std::string_view secrets_state) {
  json view = record;
  for (const auto& info : secret_fields()) {
    bool present = stored.count(info.field) > 0;
    view[std::string(info.has_flag)] = present;
    if (present && info.is_provider_key) view[std::string(info.name)] = kSecretMask;
  }
  view["hasLocalKey"] = view.contains("localModelEndpoint");
  view["secretsState"] = secrets_state;
  return view;
}

ProbeRequest read_test_api_key_body(const json& body, const json& settings, const SecretReader& read_secret) {
  ProbeRequest request;
  if (!body.is_object()) {
    request.errors.push_back({"body", "The body must be a JSON object."});
    return request;
  }
  const json* provider_value = member(body, "provider");
  std::optional<ai::Provider> provider;
  if (provider_value != nullptr && provider_value->is_string()) {
    provider = ai::parse_provider(provider_value->get<std::string>());
  }
  if (!provider) {
    request.errors.push_back({"provider", "provider must be one of: local, gemini, claude, openai, huggingface."});
  }
  for (const char* key : {"key", "model"}) {
    const json* value = member(body, key);
    if (value != nullptr && !value->is_null() && !value->is_string()) {
      request.errors.push_back({key, std::string(key) + " must be a text."});
    }
  }
  // All shape errors are collected first so a single response reports them together.
  if (!request.errors.empty()) return request;

  std::string key = trim(body.value("key", json("")).is_string() ? body.value("key", "") : "");
  std::string model = trim(body.value("model", json("")).is_string() ? body.value("model", "") : "");
  // An empty key, or the mask echoed back from the public view, means the saved credential is
  // tested.
  bool use_stored = key.empty() || key == kSecretMask;

  ai::ProbeTarget target;
  target.provider = *provider;
  target.model = model;
  const json& record = settings;
  if (*provider == ai::Provider::local) {
    // For local the credential is the endpoint, falling back to kDefaultLocalEndpoint when the
    // record has none.
    target.credential = use_stored ? record.value("localModelEndpoint", std::string(ai::kDefaultLocalEndpoint)) : key;
    // Testing the stored configuration checks the stored model too; a typed endpoint is tested with the model
    // sent alongside it, if any.
    if (use_stored && target.model.empty()) target.model = record.value("localModelName", "");
  } else if (use_stored) {
    // The provider is not local here, so secret_field_for yields a field; with no reader or no
    // stored secret the credential is empty.
    auto stored = read_secret ? read_secret(*secret_field_for(*provider)) : std::nullopt;
    target.credential = stored.value_or("");
  } else {
    target.credential = key;
  }
  request.target = std::move(target);
  return request;
}

json record_provider_diagnostic(const json& settings, const ai::ProbeResult& result) {
  json record = settings;
  // The result is a new record, not saved here; normalising gives the diagnostic the shape
  // read_diagnostics keeps.
  record["providerDiagnostics"][std::string(ai::provider_id(result.provider))] = ai::diagnostic_json(result);
  return normalize_settings(record);  // the diagnostic in its stored shape
}

AiRoute route_for_purpose(const json& settings, std::string_view purpose) {
  json record = normalize_settings(settings);
  AiRoute route;
  // Provider: the purpose's routing entry, else preferredProvider. Model: the entry's model, then
  // preferredModel for chat, then localModelName for a local provider. Example: purpose "chat"
  // routed to local with no models set ends with localModelName.
  route.provider = ai::parse_provider(record.value("preferredProvider", "local")).value_or(ai::Provider::local);
  const json* entry = member(record["aiRouting"], purpose);
  if (entry != nullptr) {
    route.provider = ai::parse_provider(entry->value("provider", "local")).value_or(ai::Provider::local);
    route.model = entry->value("model", "");
  }
  if (route.model.empty() && purpose == "chat") route.model = record.value("preferredModel", "");
  if (route.model.empty() && route.provider == ai::Provider::local) route.model = record.value("localModelName", "");
  return route;
}

json settings_for_export(const json& record) {
  json exported = normalize_settings(record);
  // The exported copy is normalised first, so it has the same members a stored record has, minus
  // the diagnostics.
  exported.erase("providerDiagnostics");  // observations of this machine, not preferences
  return exported;
}

}  // namespace tully::domain
