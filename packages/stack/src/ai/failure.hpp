// What can go wrong with an AI call, as one kind per fault the user can act on, and the readable English message for
// each. A provider's own error text never reaches a message or a log line (OpenAI's 401 text echoes part of the key):
// the wire formats read it only to choose the kind.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/provider.hpp"

namespace tully::ai {

enum class FailureKind {
  not_configured,      // no provider has a stored credential or endpoint
  invalid_key,         // the provider refused the credential
  model_not_found,     // the provider does not know the model
  rate_limited,        // 429
  quota_exhausted,     // the account's quota or credit is spent
  context_too_long,    // the prompt does not fit the model's context
  bad_request,         // the provider refused the request itself
  unreachable,         // no connection
  timeout,             // no answer within the time-out
  provider_error,      // the provider failed (5xx, overloaded)
  bad_response,        // an answer we cannot read: malformed, cut short, too large
  blocked,             // the provider's safety filters stopped the answer
  empty_reply,         // an answer without text
  cancelled,           // our caller gave up
  credentials_locked,  // the stored key cannot be read while the keyring is locked
};

std::string_view failure_kind_id(FailureKind kind);  // "invalid_key", …
std::optional<FailureKind> parse_failure_kind(std::string_view id);

// What a provider's error body says beyond its status; each wire format reads its own body into this.
struct ErrorHints {
  bool key_invalid = false;       // e.g. Gemini's 400 with reason API_KEY_INVALID
  bool unknown_model = false;     // the provider's unknown-model error, whatever its status
  bool quota_exhausted = false;   // e.g. OpenAI's insufficient_quota (a 429)
  bool context_too_long = false;  // the provider's context-length error
  bool overloaded = false;        // e.g. Anthropic's overloaded_error (529)
  bool rate_limited = false;      // a rate-limit error that arrived without its status (mid-stream)
};

// The kind for an HTTP error answer. `status` 0 means an error that arrived inside a stream (no status of its own):
// without a more specific hint it is the provider's failure.
FailureKind classify_failure(long status, const ErrorHints& hints);

// Whether the next provider in line may be tried after this failure (before any text reached the caller). Faults
// of the request itself (bad_request, context_too_long) would fail the same way anywhere; blocked and cancelled are
// answers, not outages.
bool falls_back(FailureKind kind);
// Whether the same provider is asked again (at most twice, honouring Retry-After) before falling back.
bool retries(FailureKind kind);

struct FailureContext {
  Provider provider = Provider::local;
  std::string model;           // may be empty
  std::string local_endpoint;  // the local server's URL, named in its messages
};

// Our own English message: what happened, with whom, and the fix.
std::string failure_message(FailureKind kind, const FailureContext& context);

}  // namespace tully::ai
