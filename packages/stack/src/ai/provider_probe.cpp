/*
 * Tests one provider's settings by listing its models over HTTP, and turns the outcome into a
 * ProbeResult with a diagnostic code and an English message. A Probe lives for one probe_provider
 * call: run picks the route, need_key checks the credential, fetch performs the GET and maps
 * transport and HTTP failures, list_models parses the list, and judge compares it with the wanted
 * model. The first step to fail calls conclude and the later steps are skipped. The JSON helpers
 * at the end shape a finished result for the settings test and for the diagnostics list.
 */
#include "ai/provider_probe.hpp"

#include <cstdio>
#include <optional>

#include "net/http_get.hpp"
#include "ai/local_endpoint.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace tully::ai {
namespace {

using json = nlohmann::json;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Sent as the anthropic-version header, which Anthropic's API requires on each request.
constexpr std::string_view kAnthropicVersion = "2023-06-01";

enum class ListFormat { openai_data, gemini_models };

std::string name_of(Provider provider) { return std::string(provider_display_name(provider)); }

// Formats milliseconds as seconds with %g: 30000 ms gives "30", 2500 ms gives "2.5".
std::string seconds_text(std::chrono::milliseconds duration) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(duration.count()) / 1000.0);
  return buffer;
}

// A credential goes into an HTTP header: anything but printable ASCII could split the header.
bool header_safe(std::string_view value) {
  for (unsigned char c : value) {
    // Space and control bytes fail as well as non-ASCII, so a key with an inner space is refused;
    // outer whitespace was trimmed before.
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

std::optional<std::vector<std::string>> parse_model_list(const std::string& body, ListFormat format) {
  // Parsed without exceptions: text that is not JSON yields a discarded value, which fails the
  // object check.
  json document = json::parse(body, nullptr, false);
  if (!document.is_object()) return std::nullopt;
  std::vector<std::string> models;
  if (format == ListFormat::openai_data) {
    auto data = document.find("data");
    if (data == document.end() || !data->is_array()) return std::nullopt;
    for (const auto& entry : *data) {
      // An entry without a string id is skipped; only a missing or non-array data member fails the
      // whole list.
      if (entry.is_object() && entry.contains("id") && entry["id"].is_string()) {
        models.push_back(entry["id"].get<std::string>());
      }
    }
    return models;
  }
  // Gemini lists {"models": [{"name": "models/gemini-1.5-pro", "supportedGenerationMethods": […]}]};
  // an empty answer has no "models" member at all.
  auto list = document.find("models");
  if (list == document.end()) return models;
  if (!list->is_array()) return std::nullopt;
  for (const auto& entry : *list) {
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string()) continue;
    auto methods = entry.find("supportedGenerationMethods");
    // An entry that lists no methods is kept; only one whose methods lack generateContent is
    // dropped.
    if (methods != entry.end() && methods->is_array()) {
      bool generates = false;
      for (const auto& method : *methods) generates = generates || method == "generateContent";
      if (!generates) continue;  // embedding-only models cannot answer a chat
    }
    std::string name = entry["name"].get<std::string>();
    // The prefix is dropped so the names match what the user types and what model_listed compares.
    if (name.rfind("models/", 0) == 0) name.erase(0, 7);
    models.push_back(name);
  }
  return models;
}

// Ollama lists "llama3.2:latest" for a model the user knows as "llama3.2".
bool model_listed(const std::vector<std::string>& models, const std::string& wanted) {
  for (const auto& model : models) {
    if (model == wanted || model == wanted + ":latest") return true;
  }
  return false;
}

// Gemini answers a bad key with 400, so the body is searched; only the boolean leaves, and no
// message quotes the body.
bool gemini_key_invalid(const std::string& body) {
  return body.find("API_KEY_INVALID") != std::string::npos || body.find("API key not valid") != std::string::npos;
}

class Probe {
 public:
  // Holds references to target and options, so a Probe must not outlive its arguments;
  // probe_provider uses a temporary.
  Probe(const ProbeTarget& target, const ProbeOptions& options) : target_(target), options_(options) {
    result_.provider = target.provider;
  }

  ProbeResult run(const ProviderEndpoints& endpoints) {
    switch (target_.provider) {
      case Provider::local:
        run_local();
        break;
      case Provider::openai:
        // Each cloud route checks the key first; when need_key fails it has already concluded, and
        // no request is made.
        if (need_key()) list_models(endpoints.openai_base, "/models", bearer(), ListFormat::openai_data);
        break;
      case Provider::claude:
        if (need_key()) {
          // Only the first page is read, so a large page size gives the wanted model its best
          // chance of being in the list judge sees.
          list_models(endpoints.anthropic_base, "/models?limit=1000",
                      {{"x-api-key", key_}, {"anthropic-version", std::string(kAnthropicVersion)}},
                      ListFormat::openai_data);
        }
        break;
      case Provider::gemini:
        if (need_key()) {
          list_models(endpoints.gemini_base, "/models?pageSize=1000", {{"x-goog-api-key", key_}},
                      ListFormat::gemini_models);
        }
        break;
      case Provider::huggingface:
        run_huggingface(endpoints);
        break;
    }
    result_.checked_at = iso_now();
    // result_ is moved out, so a Probe serves a single run.
    return std::move(result_);
  }

 private:
  Headers bearer() const { return {{"Authorization", "Bearer " + key_}}; }

  void conclude(DiagnosticCode code, std::string message) {
    result_.code = code;
    result_.message = std::move(message);
  }

  // Cloud providers need a credential; returns false (with the result set) when it is unusable.
  bool need_key() {
    // The stored credential is trimmed, so surrounding whitespace neither counts as a key nor
    // reaches the header.
    key_ = trim(target_.credential);
    if (key_.empty()) {
      conclude(DiagnosticCode::unconfigured,
               "No API key is stored for " + name_of(target_.provider) + ". Add one in Settings, then test again.");
      return false;
    }
    if (!header_safe(key_)) {
      conclude(DiagnosticCode::error,
               "The API key for " + name_of(target_.provider) + " contains spaces or characters that cannot be sent.");
      return false;
    }
    return true;
  }

  void run_local() {
    // For local the credential field holds the endpoint URL, and an empty one means the default
    // endpoint.
    auto endpoint =
        normalize_local_endpoint(target_.credential.empty() ? std::string(kDefaultLocalEndpoint) : target_.credential);
    if (!endpoint) {
      conclude(DiagnosticCode::error,
               "The local endpoint must be an http or https URL on localhost, 127.0.0.1 or [::1].");
      return;
    }
    // loopback makes fetch bypass any proxy for a request meant for this machine, and adds the "is
    // the server running" hint.
    list_models(*endpoint, "/models", {}, ListFormat::openai_data, /*loopback=*/true);
  }

  void run_huggingface(const ProviderEndpoints& endpoints) {
    // A token is optional for the router's model list, but when one is given it must be
    // checked on its own: the list answers without authentication.
    if (!is_blank_credential()) {
      if (!need_key()) return;
      // endpoint names the hub so that failure messages name the host actually asked; list_models
      // then switches it to the router.
      result_.endpoint = endpoints.huggingface_hub;
      auto whoami = fetch(endpoints.huggingface_hub + "/api/whoami-v2", bearer(), false);
      // A rejected token stops the probe here, with key_rejected set by fetch, even though the
      // unauthenticated list would answer.
      if (!whoami) return;
    }
    // key_ stays empty when no token was given, because need_key never ran, and then no
    // Authorization header is sent.
    list_models(endpoints.huggingface_base, "/models", key_.empty() ? Headers{} : bearer(), ListFormat::openai_data);
  }

  bool is_blank_credential() const { return trim(target_.credential).empty(); }

  // Performs one GET and maps every failure onto the result; returns the body on success.
  std::optional<std::string> fetch(const std::string& url, Headers headers, bool loopback) {
    net::HttpGetRequest request;
    request.url = url;
    request.headers = std::move(headers);
    request.connect_timeout = options_.connect_timeout;
    request.total_timeout = options_.total_timeout;
    request.bypass_proxy = loopback;
    net::HttpGetResponse response = net::http_get(request);

    // where refers to result_.endpoint, so each message names the base that list_models or
    // run_huggingface stored last.
    const std::string& where = result_.endpoint;
    switch (response.failure) {
      case net::TransportFailure::none:
        break;
      case net::TransportFailure::unreachable:
        conclude(DiagnosticCode::unreachable,
                 "Could not connect to " + where + (loopback ? ". Is the local model server running?" : "."));
        return std::nullopt;
      case net::TransportFailure::timeout:
        conclude(DiagnosticCode::timeout,
                 where + " did not answer within " + seconds_text(options_.total_timeout) + " seconds.");
        return std::nullopt;
      case net::TransportFailure::too_large:
        conclude(DiagnosticCode::error, where + " sent an answer that is too large.");
        return std::nullopt;
      case net::TransportFailure::other:
        conclude(DiagnosticCode::error, "The request to " + where + " failed.");
        return std::nullopt;
    }
    // Only a 2xx status returns the body; every other status is concluded below.
    if (response.status >= 200 && response.status < 300) return std::move(response.body);

    result_.upstream_status = response.status;
    std::string status = "HTTP " + std::to_string(response.status);
    // 401 and 403 count as a rejected key for every cloud provider; Gemini's 400 counts only when
    // its body names an invalid key.
    bool rejected =
        response.status == 401 || response.status == 403 ||
        (target_.provider == Provider::gemini && response.status == 400 && gemini_key_invalid(response.body));
    // The local server has no key to reject, so any status is reported plainly; a 404 gets the
    // hint about the API path, such as a missing /v1.
    if (target_.provider == Provider::local) {
      if (response.status == 404) {
        conclude(DiagnosticCode::error,
                 url + " was not found (" + status + "). Check that the endpoint ends with its API path, such as /v1.");
      } else {
        conclude(DiagnosticCode::error, "The local model server answered with " + status + ".");
      }
    } else if (rejected) {
      result_.key_rejected = true;
      conclude(DiagnosticCode::error, name_of(target_.provider) + " rejected the API key (" + status + ").");
    } else {
      conclude(DiagnosticCode::error, name_of(target_.provider) + " answered with " + status + ".");
    }
    return std::nullopt;
  }

  void list_models(const std::string& base, std::string_view path, Headers headers, ListFormat format,
                   bool loopback = false) {
    result_.endpoint = base;
    auto body = fetch(base + std::string(path), std::move(headers), loopback);
    if (!body) return;
    auto models = parse_model_list(*body, format);
    // A 2xx body that is not the expected list is an error naming the base, not an empty list.
    if (!models) {
      conclude(DiagnosticCode::error, base + " answered, but not with a model list.");
      return;
    }
    judge(std::move(*models));
  }

  void judge(std::vector<std::string> models) {
    result_.available_models = std::move(models);
    const auto& listed = result_.available_models;
    std::string wanted = trim(target_.model);
    std::string who = target_.provider == Provider::local ? "The local model server" : name_of(target_.provider);
    // An empty list gets its own code even when no model was asked for.
    if (listed.empty()) {
      conclude(DiagnosticCode::empty_model_list,
               who + " answered but lists no models." +
                   (target_.provider == Provider::local ? " Pull or load a model first." : ""));
      return;
    }
    // A blank wanted model passes, and the first listed model is selected. A named model must be
    // listed exactly or with ":latest", so "llama3.2" matches "llama3.2:latest".
    if (!wanted.empty() && !model_listed(listed, wanted)) {
      // selected_model keeps the unlisted name, so the result still reports what was asked for.
      result_.selected_model = wanted;
      conclude(DiagnosticCode::invalid_model,
               "The model \"" + wanted + "\" is not available from " + who + ". Choose one of the listed models.");
      return;
    }
    result_.selected_model = wanted.empty() ? listed.front() : wanted;
    // One model gives "1 model"; three give "3 models".
    std::string count = std::to_string(listed.size()) + (listed.size() == 1 ? " model" : " models");
    conclude(DiagnosticCode::healthy, target_.provider == Provider::local
                                          ? "The local model server is reachable; " + count + " available."
                                          : name_of(target_.provider) + " accepted the key; " + count + " available.");
  }

  const ProbeTarget& target_;
  const ProbeOptions& options_;
  ProbeResult result_;
  std::string key_;
};

}  // namespace

// The ids use hyphens where the enumerators use underscores, such as empty-model-list; an
// out-of-range value reads as error.
std::string_view diagnostic_code_id(DiagnosticCode code) {
  switch (code) {
    case DiagnosticCode::healthy:
      return "healthy";
    case DiagnosticCode::unconfigured:
      return "unconfigured";
    case DiagnosticCode::unreachable:
      return "unreachable";
    case DiagnosticCode::empty_model_list:
      return "empty-model-list";
    case DiagnosticCode::invalid_model:
      return "invalid-model";
    case DiagnosticCode::timeout:
      return "timeout";
    case DiagnosticCode::error:
      return "error";
  }
  return "error";
}

ProbeResult probe_provider(const ProbeTarget& target, const ProviderEndpoints& endpoints, const ProbeOptions& options) {
  return Probe(target, options).run(endpoints);
}

// The settings test's answer: valid comes from ProbeResult::valid, and selectedModel appears only
// when one was chosen.
json test_result_json(const ProbeResult& result) {
  json body = {
      {"valid", result.valid()},
      {"provider", provider_id(result.provider)},
      {"diagnosticCode", diagnostic_code_id(result.code)},
      {"message", result.message},
      {"availableModels", result.available_models},
  };
  if (!result.selected_model.empty()) body["selectedModel"] = result.selected_model;
  return body;
}

// The diagnostics entry adds checkedAt and, when set, the endpoint that was asked; upstream_status
// and key_rejected are left out.
json diagnostic_json(const ProbeResult& result) {
  json entry = {
      {"provider", provider_id(result.provider)},
      {"code", diagnostic_code_id(result.code)},
      {"checkedAt", result.checked_at},
      {"message", result.message},
      {"availableModels", result.available_models},
  };
  if (!result.endpoint.empty()) entry["endpoint"] = result.endpoint;
  if (!result.selected_model.empty()) entry["selectedModel"] = result.selected_model;
  return entry;
}

}  // namespace tully::ai
