// Writes to the settings record: PUT /api/settings, /api-keys and /job-taxonomy.

#include "ai/local_endpoint.hpp"
#include "domain/settings/internal.hpp"
#include "domain/settings/taxonomy.hpp"

namespace tully::domain {
namespace {

using namespace settings_detail;

// Members the stack owns: a body may carry them (a GET view sent back), but they are not taken.
bool is_stack_owned(std::string_view key) {
  if (key == "secretsState" || key.substr(0, 3) == "has") return true;  // members of the GET view
  for (const auto& field : settings_table())
    if (field.name == key) return field.stack_owned || field.kind == FieldKind::secret;
  return false;
}

// Paths below which a received record replaces the stored one instead of merging into it.
bool replaced_whole(const std::string& path) {
  if (path == "brandSettings.content.contentOverrides") return true;
  return path.rfind("aiRouting.", 0) == 0;  // a purpose's {provider, model?}: an omitted model means none
}

void merge_into(json& target, const json& patch, const std::string& path) {
  for (const auto& [key, value] : patch.items()) {
    std::string child = join_path(path, key);
    if (value.is_null()) {
      target.erase(key);  // back to the default
    } else if (value.is_object() && target.contains(key) && target[key].is_object() && !replaced_whole(child)) {
      merge_into(target[key], value, child);
    } else {
      target[key] = value;
    }
  }
}

bool header_safe_key(std::string_view key) {
  for (unsigned char c : key) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

// Reads the secret members of a body. Provider keys are trimmed; a blank or masked key changes
// nothing. The SMTP password is kept as typed; sent empty (or blank) it is deleted.
std::vector<SecretChange> read_secret_changes(const json& body, FieldErrors& errors) {
  std::vector<SecretChange> changes;
  for (const auto& info : secret_fields()) {
    const json* value = member(body, info.name);
    if (value == nullptr || value->is_null()) continue;
    std::string path(info.name);
    if (!value->is_string()) {
      errors.push_back({path, path + " must be a text."});
      continue;
    }
    const std::string& text = value->get_ref<const std::string&>();
    if (text == kSecretMask || trim(text) == kSecretMask) continue;
    if (!info.is_provider_key) {
      if (is_blank(text))
        changes.push_back({info.field, std::nullopt});
      else
        changes.push_back({info.field, text});
      continue;
    }
    std::string key = trim(text);
    if (key.empty()) continue;
    if (!header_safe_key(key)) {
      errors.push_back({path, path + " must not contain spaces or control characters."});
      continue;
    }
    changes.push_back({info.field, std::move(key)});
  }
  return changes;
}

// localModelEndpoint: blank clears it; otherwise it must pass the loopback rule.
void read_local_endpoint(const json& body, json& patch, FieldErrors& errors) {
  const json* value = member(body, "localModelEndpoint");
  if (value == nullptr) return;
  if (value->is_null()) {
    patch["localModelEndpoint"] = nullptr;
    return;
  }
  if (!value->is_string()) {
    errors.push_back({"localModelEndpoint", "localModelEndpoint must be a text."});
    return;
  }
  const std::string& text = value->get_ref<const std::string&>();
  if (is_blank(text)) {
    patch["localModelEndpoint"] = nullptr;
  } else if (auto canonical = ai::normalize_local_endpoint(text)) {
    patch["localModelEndpoint"] = *canonical;
  } else {
    errors.push_back({"localModelEndpoint",
                      "localModelEndpoint must be an http or https URL on localhost, 127.0.0.1 or [::1], "
                      "without a user name or password."});
  }
}

// A diagnostic of the local provider describes one endpoint; once another endpoint is stored it
// would report on the wrong server.
void drop_stale_local_diagnostic(json& record) {
  json& diagnostics = record["providerDiagnostics"];
  if (!diagnostics.contains("local")) return;
  std::string endpoint = record.value("localModelEndpoint", "");
  if (diagnostics["local"].value("endpoint", "") != endpoint) diagnostics.erase("local");
}

SettingsChange rejected(const json& stored, FieldErrors errors) { return {stored, {}, std::move(errors)}; }

// Lays a checked patch over the stored record and reads the result as a whole: the one normalisation of a write.
SettingsChange accepted(const json& stored, const json& patch, std::vector<SecretChange> secrets) {
  json record = stored;
  merge_into(record, patch, "");
  record = normalize_settings(record);
  drop_stale_local_diagnostic(record);
  return {std::move(record), std::move(secrets), {}};
}

SettingsChange not_an_object(const json& stored) {
  return rejected(stored, {{"body", "The body must be a JSON object."}});
}

}  // namespace

SettingsChange apply_settings_update(const json& stored, const json& body) {
  if (!body.is_object()) return not_an_object(stored);
  FieldErrors errors = validate_settings_body(body);
  std::vector<SecretChange> secrets = read_secret_changes(body, errors);
  json patch = json::object();
  for (const auto& [key, value] : body.items()) {
    if (!is_stack_owned(key) && key != "localModelEndpoint") patch[key] = value;
  }
  read_local_endpoint(body, patch, errors);
  if (!errors.empty()) return rejected(stored, std::move(errors));

  // The chat default is a pair: a new provider without a model must not inherit the old model.
  if (patch.contains("preferredProvider") && !patch.contains("preferredModel")) patch["preferredModel"] = nullptr;

  return accepted(stored, patch, std::move(secrets));
}

SettingsChange apply_api_keys_update(const json& stored, const json& body) {
  if (!body.is_object()) return not_an_object(stored);
  FieldErrors errors;
  std::vector<SecretChange> secrets = read_secret_changes(body, errors);
  json patch = json::object();
  read_local_endpoint(body, patch, errors);
  if (const json* name = member(body, "localModelName"); name != nullptr) {
    if (name->is_null() || (name->is_string() && is_blank(name->get_ref<const std::string&>()))) {
      patch["localModelName"] = nullptr;  // empty means "detect the model from the server"
    } else if (expect_text_length(*name, "localModelName", 1, 200, errors)) {
      patch["localModelName"] = trim(name->get<std::string>());
    }
  }
  if (!errors.empty()) return rejected(stored, std::move(errors));

  return accepted(stored, patch, std::move(secrets));
}

SettingsChange apply_job_taxonomy_update(const json& stored, const json& body) {
  if (!body.is_object()) return not_an_object(stored);
  FieldErrors errors = validate_job_taxonomy(body);
  if (!errors.empty()) return rejected(stored, std::move(errors));
  json record = stored;
  record["jobTaxonomy"] =
      normalize_job_taxonomy(json{{"keywords", body["keywords"]}, {"studioRules", body["studioRules"]}});
  return {std::move(record), {}, {}};
}

}  // namespace tully::domain
