// The one door every feature uses to ask an AI provider: `complete` for a whole answer, `stream` for one handed out
// chunk by chunk. The gateway plans the providers to try from the settings (routing.hpp), calls them over the
// non-blocking transport with retries and fallback, keeps the readiness record and the usage accounting, and ends
// every call with one log line (purpose, label, providers tried, model, latency, tokens — never content or a key).
//
//   auto call = services.ai.complete("resume", {{ai::Role::system, prompt}, {ai::Role::user, text}},
//                                    {.max_output_tokens = 800, .json_object = true, .label = "resume-score"});
//   AiOutcome outcome = call->wait();            // only on a worker thread (a `.blocking` route) or a thread of its own
//   if (!outcome.ok()) throw ai_refusal(*outcome.failure);   // 409 ai_not_configured or 502 ai_provider_failed
//   use(outcome.answer->text);
//
// Threads: `complete` and `stream` may be called from any thread and never block. `on_chunk` runs on the AI thread
// and must not block. `on_done` runs once, after the call's writes (usage, readiness, the caller's `persist`) are
// committed, on the gateway's writer thread — or at once on the caller's thread when the call had already ended. It
// must not block either.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/failure.hpp"
#include "ai/provider.hpp"
#include "ai/wire.hpp"
#include "util/refusal.hpp"

namespace tully::store {
class Database;
}
namespace tully::ai {
class Transport;
}

namespace tully::domain {

class WorkspaceState;

struct AiAnswer;

struct AiCallOptions {
  std::optional<int> max_output_tokens;
  std::optional<double> temperature;
  bool json_object = false;                    // a JSON-object reply where the provider offers that mode
  std::optional<std::chrono::seconds> timeout;  // instead of aiRequestTimeoutSeconds (still at most 10 minutes)
  std::string label;                           // a short name for the log line, never content
  // Runs on the writer thread inside the transaction that records the call's usage, only when the call is answered
  // (e.g. the chat stores its turn), so a stored answer and its usage land together or not at all. A throw turns
  // the outcome into a failure of kind bad_response (nothing of the call is stored but its usage).
  std::function<void(store::Database& db, const AiAnswer& answer)> persist;
  // Only this provider and model (empty: its default), without fallback — for a caller that names both, such as
  // the OpenAI-compatible surface's "<provider>/<model>". Not configured: the call fails with not_configured.
  std::optional<std::pair<ai::Provider, std::string>> only;
};

struct AiAnswer {
  std::string text;
  ai::Provider provider = ai::Provider::local;
  std::string model;
  std::int64_t input_tokens = 0;
  std::int64_t output_tokens = 0;
  bool estimated = false;  // a token figure the provider did not give was estimated from the text
  std::chrono::milliseconds latency{0};
};

// One provider tried and failed on the way to the outcome.
struct AiAttempt {
  ai::Provider provider = ai::Provider::local;
  std::string model;
  ai::FailureKind kind = ai::FailureKind::provider_error;
  long status = 0;  // the provider's HTTP status; 0 when none
};

struct AiFailure {
  ai::FailureKind kind = ai::FailureKind::provider_error;
  ai::Provider provider = ai::Provider::local;  // the first provider tried (its fault leads the message)
  std::string model;
  long upstream_status = 0;
  std::string message;  // our own English text: what happened, with whom, the fix
  std::vector<AiAttempt> attempts;
};

struct AiOutcome {
  std::optional<AiAnswer> answer;
  std::optional<AiFailure> failure;
  bool ok() const { return answer.has_value(); }
};

// not_configured → 409 ai_not_configured; anything else → 502 ai_provider_failed with
// details {provider, kind, upstreamStatus?, attempts: [{provider, model, kind, status?}]}. Never 401.
Refusal ai_refusal(const AiFailure& failure);
// A reply a feature cannot use (not the JSON it asked for, over its limits, cut off): 502 ai_provider_failed with
// details.kind "bad_response" and the feature's own message.
Refusal ai_unusable_reply(const AiAnswer& answer, std::string message);

// A call in flight. Shared by the caller and the gateway; any copy may be used from any thread.
class AiCall {
 public:
  // Runs fn once with the outcome: at once (on this thread) when the call already ended.
  void on_done(std::function<void(const AiOutcome&)> fn);
  // Aborts the upstream request (its connection is closed); the outcome is a failure of kind `cancelled`.
  void cancel();
  // Blocks until the outcome. Never on a network thread or the AI thread.
  AiOutcome wait();
  bool done() const;

  // The gateway's side.
  void set_canceller(std::function<void()> fn);
  void finish(AiOutcome outcome);

 private:
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  std::optional<AiOutcome> outcome_;
  std::vector<std::function<void(const AiOutcome&)>> waiting_;
  std::function<void()> canceller_;
  bool cancel_requested_ = false;
};
using AiCallHandle = std::shared_ptr<AiCall>;

using AiChunkCallback = std::function<void(std::string_view chunk)>;

class AiGateway {
 public:
  // `transport` must be started before the first call and outlive the gateway.
  AiGateway(store::Database& db, WorkspaceState& workspace, ai::Transport& transport);
  ~AiGateway();  // waits for the writes of ended calls
  AiGateway(const AiGateway&) = delete;
  AiGateway& operator=(const AiGateway&) = delete;

  // `purpose` is one of ai::kPurposes; `messages` in order, system first when there is one.
  AiCallHandle complete(std::string_view purpose, std::vector<ai::ChatMessage> messages, AiCallOptions options = {});
  // As complete, but the reply's text is handed to `on_chunk` as it arrives. Once a chunk has been handed out the
  // call never falls back: a later failure fails the call whole.
  AiCallHandle stream(std::string_view purpose, std::vector<ai::ChatMessage> messages, AiCallOptions options,
                      AiChunkCallback on_chunk);

  // When a call last met a rate limit or a server failure at `provider` (kept in memory only): the readiness
  // shows such a provider as degraded for a while.
  std::optional<std::chrono::system_clock::time_point> last_trouble(ai::Provider provider) const;

  // Runs the writes and on_done of the calls that have ended, then stops taking work: a call still ending after
  // this reaches its caller without writes. Stop the transport first (it ends every call in flight).
  void shutdown();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tully::domain
