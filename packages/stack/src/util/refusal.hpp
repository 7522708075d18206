// The one way domain code says no: a kind (which decides the HTTP status), a stable error code the client can act
// on, a readable English message and optional details (for invalid fields: {"errors": [{field, message}]}).
//
// It lives in util/ because both sides need it and util/ is below everything: domain/ throws it, the request
// pipeline (http/app.cpp) maps it to the status and the error body {"error": code, "message": …, "details"?: …} in one
// place. Route groups never catch it. A feature adds its codes to the catalogue below, never a mapping of its own.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace tully {

enum class RefusalKind {
  malformed,        // 400: not the kind of document expected at all
  invalid,          // 422: a field breaks its rule (details name the fields)
  not_found,        // 404: no such record
  conflict,         // 409: the request contradicts the current state
  forbidden,        // 403: not allowed (never 401: that means only "missing or invalid access key")
  unavailable,      // 500: something this machine must provide is not available right now (e.g. the keyring)
  upstream_failed,  // 502: an AI provider, a job board or another outside service failed
};

struct Refusal : std::runtime_error {
  Refusal(RefusalKind kind, std::string_view code, std::string message, nlohmann::json details = nullptr)
      : std::runtime_error(std::move(message)), kind(kind), code(code), details(std::move(details)) {}
  RefusalKind kind;
  std::string code;
  nlohmann::json details;  // null when there are none
};

int http_status_of(RefusalKind kind);

// Error codes, one per refusal the client tells apart. Add a feature's codes here (and nowhere else).
namespace refusal_codes {
inline constexpr std::string_view bad_request = "bad_request";
inline constexpr std::string_view invalid_field = "invalid_field";
inline constexpr std::string_view not_found = "not_found";
inline constexpr std::string_view conflict = "conflict";
// access
inline constexpr std::string_view setup_token_not_configured = "setup_token_not_configured";
inline constexpr std::string_view invalid_setup_token = "invalid_setup_token";
inline constexpr std::string_view already_configured = "already_configured";
// documents
inline constexpr std::string_view export_failed = "export_failed";        // a writer library failed
inline constexpr std::string_view render_queue_full = "render_queue_full";  // too many documents are waiting
// secrets
inline constexpr std::string_view secrets_unavailable = "secrets_unavailable";  // no key could be had (key file)
inline constexpr std::string_view secrets_locked = "secrets_locked";            // the keyring holding the key is locked
// AI
inline constexpr std::string_view ai_not_configured = "ai_not_configured";    // no provider has a credential
inline constexpr std::string_view ai_provider_failed = "ai_provider_failed";  // every provider tried failed
// automation runs
inline constexpr std::string_view capability_not_configured = "capability_not_configured";  // a target cannot run
// jobs
inline constexpr std::string_view job_sources_failed = "job_sources_failed";  // no enabled job board could be read
// portfolio media
inline constexpr std::string_view image_fetch_failed = "image_fetch_failed";  // an image address could not be read
inline constexpr std::string_view storage_full = "storage_full";              // the disk has no room for a file
// automation runs
inline constexpr std::string_view run_not_stored = "run_not_stored";  // a new run could not be written
}  // namespace refusal_codes

}  // namespace tully
