/*
 * Maps each FailureKind to a stable text id and back, classifies an HTTP status plus provider
 * hints into a kind, and says which kinds fall back to another provider or are retried. It also
 * writes the message shown to the user for each kind, naming the provider from FailureContext and
 * pointing to the settings screen. Both id functions walk one table, kKindIds. The small helpers
 * who, model_words and route_elsewhere build the shared parts of the messages.
 */
#include "ai/failure.hpp"

#include <array>

namespace tully::ai {
namespace {

// The array size, 15, must match the entries. A kind left out gets the id "provider_error" and can
// never be parsed back.
constexpr std::array<std::pair<FailureKind, std::string_view>, 15> kKindIds = {{
    {FailureKind::not_configured, "not_configured"},
    {FailureKind::invalid_key, "invalid_key"},
    {FailureKind::model_not_found, "model_not_found"},
    {FailureKind::rate_limited, "rate_limited"},
    {FailureKind::quota_exhausted, "quota_exhausted"},
    {FailureKind::context_too_long, "context_too_long"},
    {FailureKind::bad_request, "bad_request"},
    {FailureKind::unreachable, "unreachable"},
    {FailureKind::timeout, "timeout"},
    {FailureKind::provider_error, "provider_error"},
    {FailureKind::bad_response, "bad_response"},
    {FailureKind::blocked, "blocked"},
    {FailureKind::empty_reply, "empty_reply"},
    {FailureKind::cancelled, "cancelled"},
    {FailureKind::credentials_locked, "credentials_locked"},
}};

// Every message that sends the user to settings uses this path.
constexpr std::string_view kSettings = "Settings → AI Providers";

// "OpenAI" / "The local model server at http://localhost:11434/v1": the subject of a sentence.
std::string who(const FailureContext& context) {
  // Cloud providers go by display name. A local server adds its endpoint only when one is set.
  if (context.provider != Provider::local) return std::string(provider_display_name(context.provider));
  if (context.local_endpoint.empty()) return "The local model server";
  return "The local model server at " + context.local_endpoint;
}

std::string model_words(const FailureContext& context) {
  // With model "llama3" this gives: the model "llama3".
  return context.model.empty() ? "the selected model" : "the model \"" + context.model + "\"";
}

std::string route_elsewhere() {
  return "route this task to another provider in " + std::string(kSettings) + ".";
}

}  // namespace

std::string_view failure_kind_id(FailureKind kind) {
  for (const auto& [k, id] : kKindIds) {
    if (k == kind) return id;
  }
  // Reached only for a kind missing from kKindIds.
  return "provider_error";
}

// Exact, case-sensitive match. An unknown id gives nullopt rather than a default.
std::optional<FailureKind> parse_failure_kind(std::string_view id) {
  for (const auto& [kind, text] : kKindIds) {
    if (text == id) return kind;
  }
  return std::nullopt;
}

FailureKind classify_failure(long status, const ErrorHints& hints) {
  // Hints first: providers answer the same fault with different statuses (a rejected Gemini key is a 400, an
  // unknown model on some routers a 400, a spent OpenAI quota a 429).
  if (hints.key_invalid || status == 401 || status == 403) return FailureKind::invalid_key;
  // Order decides: a 429 with a quota hint is quota_exhausted, not rate_limited.
  if (hints.quota_exhausted || status == 402) return FailureKind::quota_exhausted;  // Hugging Face: 402
  // No status implies this kind; only a hint does.
  if (hints.context_too_long) return FailureKind::context_too_long;
  if (hints.unknown_model || status == 404) return FailureKind::model_not_found;
  if (hints.rate_limited || status == 429) return FailureKind::rate_limited;
  // Status 0, as from a stream error event, lands here unless an earlier hint matched.
  if (hints.overloaded || status >= 500 || status == 0) return FailureKind::provider_error;
  // 408 comes after the 5xx check, and is reached only when no earlier hint applies.
  if (status == 408) return FailureKind::timeout;
  // Any other 4xx, such as a plain 400 without hints, is bad_request.
  if (status >= 400) return FailureKind::bad_request;
  return FailureKind::bad_response;  // 1xx/3xx: an answer we did not ask for (redirects are never followed)
}

// True kinds let the caller send the request to another provider, false kinds end it. Each
// enumerator is listed, so the switch covers them all.
bool falls_back(FailureKind kind) {
  switch (kind) {
    case FailureKind::invalid_key:
    case FailureKind::model_not_found:
    case FailureKind::rate_limited:
    case FailureKind::quota_exhausted:
    case FailureKind::unreachable:
    case FailureKind::timeout:
    case FailureKind::provider_error:
    case FailureKind::bad_response:
    case FailureKind::empty_reply:
    case FailureKind::credentials_locked:
      return true;
    case FailureKind::not_configured:
    case FailureKind::context_too_long:
    case FailureKind::bad_request:
    case FailureKind::blocked:
    case FailureKind::cancelled:
      return false;
  }
  // Reached only for a value outside the enumerators.
  return false;
}

// Only these two kinds are retried, and both also fall back.
bool retries(FailureKind kind) { return kind == FailureKind::rate_limited || kind == FailureKind::provider_error; }

std::string failure_message(FailureKind kind, const FailureContext& context) {
  const std::string name = who(context);
  // Local servers get wording about endpoints and servers instead of keys and accounts.
  const bool local = context.provider == Provider::local;
  const std::string settings(kSettings);
  switch (kind) {
    case FailureKind::not_configured:
      if (local) {
        return "Set the local model endpoint in " + settings +
               " → Local Model, or add an API key for a cloud provider.";
      }
      return "Add an API key for " + name + " in " + settings + ", or set the local model endpoint there.";
    case FailureKind::invalid_key:
      if (local) return name + " refused the request as unauthorised. Check the endpoint in " + settings + ".";
      return name + " rejected the API key. Enter a new key in " + settings + ".";
    case FailureKind::model_not_found:
      if (local) {
        return name + " does not have " + model_words(context) +
               ". Download it on that server, or choose another model in " + settings + ".";
      }
      return name + " does not offer " + model_words(context) + ". Choose another model in " + settings + ".";
    case FailureKind::rate_limited:
      return name + " is limiting requests right now. Wait a minute and try again, or " + route_elsewhere();
    case FailureKind::quota_exhausted:
      if (local) return name + " reports that its quota is used up. Check that server, or " + route_elsewhere();
      return name + " reports that the account's quota or credit is used up. Add credit with " +
             std::string(provider_display_name(context.provider)) + ", or " + route_elsewhere();
    case FailureKind::context_too_long:
      // A lowercase phrase fits mid-sentence here, instead of who(), which starts with a capital
      // and may add the endpoint.
      return "The conversation is too long for " + model_words(context) + " at " +
             std::string(local ? "the local model server" : provider_display_name(context.provider)) +
             ". Start a new chat or shorten the text, or choose a model with a longer context in " + settings + ".";
    case FailureKind::bad_request:
      return name + " refused the request as invalid. Choose another model in " + settings + " and try again.";
    case FailureKind::unreachable:
      if (local) return name + " is not answering. Start it, or change the endpoint in " + settings + ".";
      return name + " could not be reached. Check the internet connection and any proxy, then try again.";
    case FailureKind::timeout:
      return name + " did not answer in time. Try again, or allow AI requests more time in Settings.";
    case FailureKind::provider_error:
      return name + " had a server error. Try again in a moment, or " + route_elsewhere();
    case FailureKind::bad_response:
      return name + " sent an answer that could not be read. Try again, or choose another model in " + settings + ".";
    case FailureKind::blocked:
      return name + " declined to answer because of its safety rules. Rephrase the request and try again.";
    case FailureKind::empty_reply:
      return name + " sent an empty reply. Try again, or choose another model in " + settings + ".";
    case FailureKind::cancelled:
      // The same mid-sentence wording as for context_too_long, so no endpoint is named.
      return "The request to " + std::string(local ? "the local model server" : provider_display_name(context.provider)) +
             " was cancelled.";
    case FailureKind::credentials_locked:
      // A local server's locked secret is its endpoint; for a cloud provider it is the API key.
      return "Your keyring is locked, so " +
             std::string(local ? "the stored local model server endpoint"
                               : "the " + std::string(provider_display_name(context.provider)) + " API key") +
             " cannot be used. Unlock it (for example by signing in to your desktop session again) and try again.";
  }
  // Reached only for a value outside the enumerators.
  return name + " failed.";
}

}  // namespace tully::ai
