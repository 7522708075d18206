/*
 * Runs AI calls. complete and stream each build a CallRun that plans the providers for a purpose,
 * tries them in order with retries and fallbacks, and ends the caller's AiCall handle once. The
 * work moves between threads: planning and the final writes run on the SerialWorker, request
 * completions and retry timers arrive on the transport's thread, and cancel may come from any
 * thread. CallRun's mutex_ only guards cancellation against the transfer or timer in flight. Every
 * run holds the shared GatewayCore, and conclude writes usage, the caller's persist and readiness,
 * then a log line, before the handle finishes.
 */
#include "domain/ai/gateway.hpp"

#include <algorithm>
#include <cctype>
#include <atomic>
#include <deque>
#include <map>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "ai/local_endpoint.hpp"
#include "ai/provider_wire.hpp"
#include "ai/transport.hpp"
#include "domain/ai/call_readiness.hpp"
#include "domain/ai/routing.hpp"
#include "domain/ai/usage.hpp"
#include "domain/settings/settings.hpp"
#include "domain/workspace/workspace_state.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace tully::domain {

using json = nlohmann::json;
using std::chrono::milliseconds;
using Steady = std::chrono::steady_clock;

// ---- the call handle ----

void AiCall::on_done(std::function<void(const AiOutcome&)> fn) {
  // If the call has not ended, the callback is queued for finish. Otherwise it runs at once on
  // this thread, with a copy and outside the lock, so it may use the handle again without
  // deadlocking.
  std::unique_lock lock(mutex_);
  if (!outcome_) {
    waiting_.push_back(std::move(fn));
    return;
  }
  AiOutcome outcome = *outcome_;
  lock.unlock();
  fn(outcome);
}

void AiCall::cancel() {
  std::unique_lock lock(mutex_);
  // Idempotent. When no canceller is set yet, only the flag is kept, and set_canceller runs the
  // canceller later.
  if (outcome_ || cancel_requested_) return;
  cancel_requested_ = true;
  auto canceller = canceller_;
  lock.unlock();
  if (canceller) canceller();
}

AiOutcome AiCall::wait() {
  std::unique_lock lock(mutex_);
  // Blocks until finish stores an outcome; nothing here times out.
  ended_.wait(lock, [this] { return outcome_.has_value(); });
  return *outcome_;
}

bool AiCall::done() const {
  std::lock_guard lock(mutex_);
  return outcome_.has_value();
}

void AiCall::set_canceller(std::function<void()> fn) {
  std::unique_lock lock(mutex_);
  // After the end there is nothing left to abort, so the canceller is not kept.
  if (outcome_) return;
  canceller_ = fn;
  const bool cancel_now = cancel_requested_;
  lock.unlock();
  if (cancel_now && fn) fn();  // a cancel that came before the call could be aborted
}

void AiCall::finish(AiOutcome outcome) {
  std::vector<std::function<void(const AiOutcome&)>> waiting;
  {
    std::lock_guard lock(mutex_);
    // The first outcome wins; any later finish is ignored, so the handle ends once.
    if (outcome_) return;
    outcome_ = std::move(outcome);
    waiting.swap(waiting_);
    // Dropping the canceller releases what it captured once nothing can be cancelled.
    canceller_ = nullptr;
  }
  ended_.notify_all();
  // Callbacks run outside the lock after waiters are woken. A throwing callback is logged so the
  // ones after it still run. *outcome_ is read without the lock because it never changes once set.
  for (auto& fn : waiting) {
    try {
      fn(*outcome_);
    } catch (const std::exception& e) {
      log_error(std::string("ai: an on_done callback threw: ") + e.what());
    } catch (...) {
      log_error("ai: an on_done callback threw");
    }
  }
}

// ---- refusals ----

Refusal ai_refusal(const AiFailure& failure) {
  // A provider that is not configured is a conflict and carries only provider and kind. Every
  // other failure is upstream_failed with the full list of attempts.
  if (failure.kind == ai::FailureKind::not_configured) {
    return Refusal(RefusalKind::conflict, refusal_codes::ai_not_configured, failure.message,
                   {{"provider", ai::provider_id(failure.provider)}, {"kind", "not_configured"}});
  }
  json attempts = json::array();
  for (const auto& a : failure.attempts) {
    json entry = {{"provider", ai::provider_id(a.provider)}, {"model", a.model}, {"kind", ai::failure_kind_id(a.kind)}};
    // A status of 0 means no HTTP reply, so it is left out.
    if (a.status != 0) entry["status"] = a.status;
    attempts.push_back(std::move(entry));
  }
  json details = {{"provider", ai::provider_id(failure.provider)},
                  {"kind", ai::failure_kind_id(failure.kind)},
                  {"attempts", std::move(attempts)}};
  if (failure.upstream_status != 0) details["upstreamStatus"] = failure.upstream_status;
  return Refusal(RefusalKind::upstream_failed, refusal_codes::ai_provider_failed, failure.message, std::move(details));
}

// A reply the caller could not use is reported in the same shape as a provider failure, with one
// bad_response attempt.
Refusal ai_unusable_reply(const AiAnswer& answer, std::string message) {
  json attempt = {{"provider", ai::provider_id(answer.provider)}, {"model", answer.model}, {"kind", "bad_response"}};
  return Refusal(RefusalKind::upstream_failed, refusal_codes::ai_provider_failed, std::move(message),
                 {{"provider", ai::provider_id(answer.provider)}, {"kind", "bad_response"},
                  {"attempts", json::array({attempt})}});
}

namespace {

// Caps both a call's overall deadline and any explicit timeout option.
constexpr auto kCeiling = std::chrono::minutes(10);

// One thread that runs the gateway's slow work in order: reading settings and secrets before a call, and the writes
// after it (usage, readiness, the caller's persist), so neither a network thread nor the AI thread ever waits on the
// database or the keyring.
class SerialWorker {
 public:
  // thread_ is the last member, so the mutex, queue and flag exist before run() starts on the new
  // thread.
  SerialWorker() : thread_([this] { run(); }) {}
  ~SerialWorker() { stop(); }

  // False once stopped: the caller does the work's minimum itself.
  bool post(std::function<void()> fn) {
    {
      std::lock_guard lock(mutex_);
      // Once stopping, nothing new is queued. The false return tells the caller to do the minimum
      // itself.
      if (stopping_) return false;
      queue_.push_back(std::move(fn));
    }
    wake_.notify_one();
    return true;
  }

  // Runs what is queued, then ends the thread.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    wake_.notify_one();
    // Joins only after run() has drained the queue; see the empty-queue check there.
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // The loop returns only when stopping and the queue is empty, so work queued before stop()
        // still runs.
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      // A throwing task is logged and the thread goes on with the next one.
      try {
        fn();
      } catch (const std::exception& e) {
        log_error(std::string("ai: gateway work failed: ") + e.what());
      } catch (...) {
        log_error("ai: gateway work failed");
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

double jitter() {
  // One engine per thread, seeded once, so the thread needs no lock; values lie in [0, 1).
  thread_local std::mt19937 engine{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

std::int64_t ms_between(Steady::time_point from, Steady::time_point to) {
  // Clamps to 0 so a reversed pair never yields a negative latency.
  return std::max<std::int64_t>(0, std::chrono::duration_cast<milliseconds>(to - from).count());
}

// A word fit for the log line: a label or a model name from the settings cannot start a line of its own.
std::string log_word(std::string_view text) {
  std::string word;
  // Keeps at most 120 bytes, and every byte outside the plain set becomes '_', including spaces,
  // newlines and UTF-8 bytes. Example: "my model\n" becomes "my_model_".
  for (char c : text.substr(0, 120)) {
    const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == ':' ||
                       c == '/';
    word += plain ? c : '_';
  }
  return word;
}

// A name fit for the usage rows (1–200 characters).
std::string usage_name(const std::string& name, std::string_view fallback) {
  // utf8_length counts code points, but substr cuts 200 bytes, so a long name with multibyte
  // characters ends shorter. Any split trailing sequence is popped until the text is valid UTF-8.
  // Example: 201 two-byte characters become 100.
  if (is_blank(name) || !is_valid_utf8(name)) return std::string(fallback);
  if (utf8_length(name) <= 200) return name;
  std::string cut = name.substr(0, 200);
  while (!cut.empty() && !is_valid_utf8(cut)) cut.pop_back();
  return cut;
}

}  // namespace

// What the calls share with the gateway; kept alive by every call, so a late completion never touches freed state.
struct GatewayCore {
  store::Database& db;
  WorkspaceState& workspace;
  ai::Transport& transport;
  // Stopped by AiGateway::shutdown; after that, posts fail and runs finish their handles directly.
  SerialWorker worker;
  CallReadiness readiness;
};

namespace {

// One provider to try, with what the call needs to reach it.
struct Target {
  // Also holds the model to use, which detection may fill in later.
  PlannedAttempt planned;
  std::string base_url;
  std::string key;  // empty for `local`
  // Set when the key could not be read, so the attempt fails at once but is still counted.
  std::optional<ai::FailureKind> unusable;  // known before any request (a locked keyring)
};

// Kept alive by the shared_ptrs captured in worker tasks, transport callbacks and timers. The
// handle's canceller holds only a weak_ptr, so a cancel never keeps a run alive. When the last
// holder drops an unfinished run, the destructor ends the handle as cancelled.
class CallRun : public std::enable_shared_from_this<CallRun> {
 public:
  CallRun(std::shared_ptr<GatewayCore> core, AiCallHandle handle, std::string purpose,
          std::vector<ai::ChatMessage> messages, AiCallOptions options, AiChunkCallback on_chunk, bool streaming)
      : core_(std::move(core)), handle_(std::move(handle)), purpose_(std::move(purpose)),
        messages_(std::move(messages)), options_(std::move(options)), on_chunk_(std::move(on_chunk)),
        streaming_(streaming) {}

  // A call dropped unfinished (its retry timer discarded when the transport stopped) still ends for its caller.
  ~CallRun() {
    // finished_ is set by finish and by finish_failure_now, so a run that ended normally does
    // nothing here.
    if (finished_) return;
    AiFailure failure{.kind = ai::FailureKind::cancelled, .provider = routed_};
    failure.message = ai::failure_message(failure.kind, {.provider = routed_});
    handle_->finish({.failure = std::move(failure)});
  }

  void begin() {
    started_ = Steady::now();
    started_wall_ = Clock::now();
    // One deadline for the whole call, across every provider and retry.
    deadline_ = started_ + kCeiling;
    auto self = shared_from_this();
    handle_->set_canceller([weak = weak_from_this()] {
      if (auto run = weak.lock()) run->cancel();
    });
    // If the worker is stopped, the call fails as cancelled at once, with no usage or readiness
    // written.
    if (!core_->worker.post([self] { self->prepare(); })) {
      finish_failure_now(ai::FailureKind::cancelled);
    }
  }

 private:
  // ---- before the first request (worker thread) ----

  void prepare() {
    // A cancel that came while this task waited in the queue ends the call before any planning.
    if (is_cancelled()) return end_cancelled();
    try {
      settings_ = core_->workspace.settings();
    } catch (const std::exception&) {
      // Unreadable settings plan as if nothing were set.
      settings_ = json::object();
    }
    const auto stored = core_->workspace.stored_secrets();
    const auto configured = configured_providers(public_settings_view(settings_, stored));
    // An `only` option skips routing and fallbacks and tries just that provider.
    AttemptPlan plan = options_.only ? single_attempt(*options_.only, configured)
                                     : plan_attempts(purpose_, settings_, configured);
    routed_ = plan.routed;
    const AiTimeout timeout = ai_timeout(settings_);
    // An explicit timeout is clamped to 1 s..10 min, so 500 ms becomes 1 s and 15 min becomes 10
    // min. Without one, the settings' idle timeout applies.
    idle_ = options_.timeout ? std::clamp<milliseconds>(*options_.timeout, std::chrono::seconds(1), kCeiling)
                             : milliseconds(timeout.idle);
    local_endpoint_ = settings_.value("localModelEndpoint", std::string(ai::kDefaultLocalEndpoint));
    for (const auto& planned : plan.attempts) add_target(planned);
    // This happens when the plan had no attempts or every planned provider's key vanished in
    // add_target.
    if (targets_.empty()) {
      AiFailure failure{.kind = ai::FailureKind::not_configured, .provider = routed_};
      failure.message = plan.message.empty()
                            ? ai::failure_message(ai::FailureKind::not_configured, {.provider = routed_})
                            : plan.message;
      return finish({.failure = std::move(failure)});
    }
    // The first attempt starts on the worker thread; later steps continue on the transport's
    // thread.
    begin_attempt();
  }

  AttemptPlan single_attempt(const std::pair<ai::Provider, std::string>& only, const ConfiguredProviders& configured) {
    AttemptPlan plan{.routed = only.first};
    // A provider that is not configured gets an empty plan with a message, which prepare turns
    // into not_configured.
    if (configured.count(only.first) == 0) {
      plan.failure = ai::FailureKind::not_configured;
      plan.message = ai::failure_message(ai::FailureKind::not_configured, {.provider = only.first});
      return plan;
    }
    // The provider's default model when none is named: the same choice a fallback to it makes.
    AttemptPlan defaults = plan_attempts(purpose_, settings_, {only.first});
    // Without a planned default, the attempt has no model; for local, that means detection.
    PlannedAttempt attempt = defaults.attempts.empty() ? PlannedAttempt{.provider = only.first} : defaults.attempts[0];
    // A named model replaces the whole default attempt.
    if (!only.second.empty()) attempt = {.provider = only.first, .model = only.second};
    // Only local can detect; a remote provider without a model goes out with an empty model.
    attempt.detect_model = attempt.model.empty() && only.first == ai::Provider::local;
    plan.attempts.push_back(attempt);
    return plan;
  }

  void add_target(const PlannedAttempt& planned) {
    Target target{.planned = planned};
    target.base_url = ai::provider_base_url(planned.provider, core_->workspace.endpoints(), local_endpoint_);
    if (auto field = secret_field_for(planned.provider)) {
      try {
        auto key = core_->workspace.read_secret(*field);
        // This provider is dropped silently. When every target is dropped, prepare ends the call
        // as not_configured.
        if (!key) return;  // removed since the flags were read: not configured any more
        target.key = std::move(*key);
      } catch (const Refusal&) {
        // A locked keyring keeps the target so it shows up as a failed attempt, and the call can
        // fall back past it.
        target.unusable = ai::FailureKind::credentials_locked;
      }
    }
    // An empty remembered model makes begin_attempt detect one from the server.
    if (planned.detect_model) target.planned.model = remembered_local_model();
    targets_.push_back(std::move(target));
  }

  // The model detected earlier for the same endpoint, kept with the local diagnostic.
  std::string remembered_local_model() const {
    const json* diagnostics = member(settings_, "providerDiagnostics");
    const json* local = diagnostics ? member(*diagnostics, "local") : nullptr;
    if (!local || !local->is_object()) return "";
    // A model remembered for another endpoint is ignored, so changing the endpoint forces a new
    // detection.
    if (local->value("endpoint", std::string()) != local_endpoint_) return "";
    return local->value("selectedModel", std::string());
  }

  // ---- attempts (worker thread for the first, then the AI thread) ----

  Target& target() { return targets_[index_]; }

  void begin_attempt() {
    if (is_cancelled()) return end_cancelled();
    // Retries are counted per provider; each fallback starts again at 0.
    retries_ = 0;
    // An attempt that never goes out (a locked keyring) still needs its own start: its latency is measured from it.
    attempt_started_ = Steady::now();
    if (target().unusable) return attempt_failed(*target().unusable, 0, std::nullopt);
    if (target().planned.model.empty()) return detect_model();
    send();
  }

  // `local` without a model: the server's first listed model.
  void detect_model() {
    // GET /models: the idle and total timeouts are both at most 10 s, and the body is capped at 1
    // MiB.
    ai::TransportRequest request{.base_url = target().base_url, .method = ai::HttpMethod::get, .loopback = true};
    request.wire.path = "/models";
    request.idle_timeout = std::min(idle_, milliseconds(std::chrono::seconds(10)));
    request.total_timeout = request.idle_timeout;
    request.max_body_bytes = 1024 * 1024;
    attempt_started_ = Steady::now();
    start_transfer(std::move(request), nullptr, [self = shared_from_this()](ai::TransportResult result) {
      self->on_models(std::move(result));
    });
  }

  void on_models(ai::TransportResult result) {
    // The transfer is over, whatever its outcome, so cancel must not try to abort it.
    clear_active();
    if (is_cancelled()) return attempt_failed(ai::FailureKind::cancelled, 0, std::nullopt);
    if (result.failure) return attempt_failed(*result.failure, 0, std::nullopt);
    if (result.status < 200 || result.status >= 300) {
      // A non-2xx reply is classified like a chat error, so it can still retry or fall back.
      return attempt_failed(ai::read_chat_error(ai::Provider::local, result.status, result.body), result.status,
                            result.retry_after);
    }
    auto models = ai::read_model_list(result.body);
    if (!models) return attempt_failed(ai::FailureKind::bad_response, result.status, std::nullopt);
    // A server that lists no models cannot be used: model_not_found.
    if (models->empty()) return attempt_failed(ai::FailureKind::model_not_found, result.status, std::nullopt);
    target().planned.model = models->front();
    // Kept for note_call, which stores the list with the local diagnostic.
    detected_models_ = std::move(*models);
    send();
  }

  void send() {
    if (is_cancelled()) return end_cancelled();
    ai::ChatRequest chat{.model = target().planned.model, .messages = messages_,
                         .options = {.max_output_tokens = options_.max_output_tokens,
                                     .temperature = options_.temperature,
                                     .json_object = options_.json_object}};
    auto wire = ai::build_chat_request(target().planned.provider, chat, target().key, streaming_);
    // Per-attempt state is reset here, since a retry re-enters send from its timer.
    text_.clear();
    usage_ = {};
    stream_failure_.reset();
    stream_ended_ = false;
    first_token_.reset();
    // Restarted so latency excludes detection and retry waits.
    attempt_started_ = Steady::now();
    // A request that cannot be built is treated as a key problem with status 0, and attempt_failed
    // then counts nothing as sent.
    if (!wire) return attempt_failed(ai::FailureKind::invalid_key, 0, std::nullopt);

    ai::TransportRequest request{.base_url = target().base_url, .wire = std::move(*wire),
                                 .loopback = target().planned.provider == ai::Provider::local,
                                 .stream = streaming_};
    const auto remaining = std::chrono::duration_cast<milliseconds>(deadline_ - Steady::now());
    request.idle_timeout = idle_;
    // A stream may run until the call's deadline; a whole reply gets at most the idle time.
    // Example: with a 60 s idle and 30 s left before the deadline, the total is 30 s.
    request.total_timeout = streaming_ ? remaining : std::min(idle_, remaining);
    ai::EventCallback on_event;
    if (streaming_) on_event = [self = shared_from_this()](const ai::SseEvent& event) { return self->on_event(event); };
    start_transfer(std::move(request), std::move(on_event), [self = shared_from_this()](ai::TransportResult result) {
      self->on_reply(std::move(result));
    });
  }

  void start_transfer(ai::TransportRequest request, ai::EventCallback on_event, ai::DoneCallback on_done) {
    // The lock is held while starting, so cancel either sees cancelled_ or finds the id stored
    // here.
    std::unique_lock lock(mutex_);
    if (cancelled_) {
      lock.unlock();
      return end_cancelled();
    }
    auto id = core_->transport.start_call(std::move(request), std::move(on_event), std::move(on_done));
    if (!id) {
      lock.unlock();
      // The transport refused the call, which is treated as unreachable, so it may fall back.
      return attempt_failed(ai::FailureKind::unreachable, 0, std::nullopt);  // the transport is full or stopped
    }
    // The completion may already have run on the AI thread: only remember a call that is still in flight.
    if (!transfer_done_) active_ = *id;
    // Reset for the next transfer of this run.
    transfer_done_ = false;
  }

  void clear_active() {
    std::lock_guard lock(mutex_);
    if (active_) {
      active_.reset();
    } else {
      transfer_done_ = true;  // start_transfer has not stored the id yet
    }
  }

  // AI thread: one event of a stream.
  bool on_event(const ai::SseEvent& event) {
    ai::StreamUpdate update = ai::read_chat_event(target().planned.provider, event);
    // Token counts are taken only when an event carries them, so the latest reported value wins.
    if (update.usage.input_tokens) usage_.input_tokens = update.usage.input_tokens;
    if (update.usage.output_tokens) usage_.output_tokens = update.usage.output_tokens;
    if (update.failure) {
      stream_failure_ = update.failure;
      // A failure event stops the stream. on_reply reports the failure when the transfer ends.
      return false;
    }
    if (!update.delta.empty()) {
      // The time to first token is measured from the attempt's start, not the call's.
      if (!first_token_) first_token_ = ms_between(attempt_started_, Steady::now());
      text_ += update.delta;
      // Set before the caller's callback, so even a chunk whose callback threw rules out a
      // fallback.
      chunk_sent_ = true;
      if (on_chunk_) {
        try {
          on_chunk_(update.delta);
        } catch (...) {
          // The caller's side of a chunk is not the provider's fault; the call goes on.
        }
      }
    }
    if (update.end || !update.finish_reason.empty()) stream_ended_ = true;
    return true;
  }

  // AI thread: the end of one request.
  void on_reply(ai::TransportResult result) {
    clear_active();
    const long status = result.status;
    // Checks run in order: cancel, transport failure, HTTP status, stream state, then the reply
    // body.
    if (is_cancelled() || result.failure == ai::FailureKind::cancelled) {
      return attempt_failed(ai::FailureKind::cancelled, status, std::nullopt);
    }
    if (result.failure) return attempt_failed(*result.failure, status, std::nullopt);
    if (status < 200 || status >= 300) {
      return attempt_failed(ai::read_chat_error(target().planned.provider, status, result.body), status,
                            result.retry_after);
    }
    if (streaming_) {
      if (stream_failure_) return attempt_failed(*stream_failure_, status, std::nullopt);
      // A 2xx stream that ended mid-event or without an end marker or finish reason is a bad
      // response.
      if (result.partial_event || !stream_ended_) return attempt_failed(ai::FailureKind::bad_response, status, {});
    } else {
      ai::ReplyRead read = ai::read_chat_reply(target().planned.provider, result.body);
      if (!read.ok()) return attempt_failed(*read.failure, status, std::nullopt);
      text_ = std::move(read.reply.text);
      usage_ = read.reply.usage;
    }
    // A 2xx reply with only whitespace counts as empty_reply and may retry or fall back.
    if (is_blank(text_)) return attempt_failed(ai::FailureKind::empty_reply, status, std::nullopt);
    answered(status);
  }

  AttemptRecord attempt_record(AttemptOutcome outcome) const {
    // The model is recorded as "(auto)" when none was known. Tokens are recorded only when the
    // provider reported them. Sent characters sum the code points of every message.
    const auto& t = targets_[index_];
    AttemptRecord record{.provider = std::string(ai::provider_id(t.planned.provider)),
                         .model = usage_name(t.planned.model, "(auto)"),
                         .outcome = outcome,
                         .input_tokens = usage_.input_tokens ? std::optional<std::int64_t>(*usage_.input_tokens)
                                                             : std::nullopt,
                         .output_tokens = usage_.output_tokens ? std::optional<std::int64_t>(*usage_.output_tokens)
                                                               : std::nullopt,
                         .received_characters = static_cast<std::int64_t>(utf8_length(text_)),
                         .latency_ms = ms_between(attempt_started_, Steady::now()),
                         .first_token_ms = first_token_};
    for (const auto& m : messages_) record.sent_characters += static_cast<std::int64_t>(utf8_length(m.text));
    return record;
  }

  void answered(long status) {
    AttemptRecord record = attempt_record(AttemptOutcome::answered);
    if (!record.first_token_ms) record.first_token_ms = record.latency_ms;  // a whole answer: its first token is all
    const TokenUsage tokens = attempt_tokens(record);
    attempts_.push_back(record);
    // The seen entry has no failure kind, which note_call reads as healthy.
    seen_.push_back({target().planned.provider, target().planned.model, std::nullopt, status});
    AiAnswer answer{.text = std::move(text_), .provider = target().planned.provider, .model = target().planned.model,
                    .input_tokens = tokens.input, .output_tokens = tokens.output, .estimated = tokens.estimated,
                    .latency = milliseconds(ms_between(started_, Steady::now()))};
    finish({.answer = std::move(answer)});
  }

  void attempt_failed(ai::FailureKind kind, long status, std::optional<std::chrono::seconds> retry_after) {
    // A failure that arrives after a cancel counts as the cancel.
    if (kind == ai::FailureKind::cancelled || is_cancelled()) {
      kind = ai::FailureKind::cancelled;
    }
    AttemptRecord record = attempt_record(kind == ai::FailureKind::cancelled ? AttemptOutcome::cancelled
                                                                              : AttemptOutcome::failed);
    // A request that never went out (a locked keyring, a key that cannot travel) sent nothing.
    if (target().unusable || (status == 0 && kind == ai::FailureKind::invalid_key)) record.sent_characters = 0;
    attempts_.push_back(record);
    seen_.push_back({target().planned.provider, target().planned.model, kind, status});
    // Every failure is kept in order, and the first one later leads the reported failure.
    failures_.push_back({.provider = target().planned.provider, .model = target().planned.model, .kind = kind,
                         .status = status});

    if (kind == ai::FailureKind::cancelled) return end_cancelled();
    if (chunk_sent_) return end_failed();  // text reached the caller: no other provider may add to it

    // Retries stay on the same provider. retry_delay is given the retry count, the server's
    // Retry-After and the smaller of the time left and the idle timeout; no wait means the retries
    // are used up.
    if (ai::retries(kind)) {
      const auto remaining = std::chrono::duration_cast<milliseconds>(deadline_ - Steady::now());
      if (auto wait = retry_delay(retries_, retry_after, std::min(remaining, idle_), jitter)) {
        ++retries_;
        return schedule_retry(*wait);
      }
    }
    // Otherwise the call moves to the next planned provider if this kind falls back and one is
    // left.
    if (ai::falls_back(kind) && index_ + 1 < targets_.size()) {
      ++index_;
      // The previous target's detected list must not be stored with another provider's outcome.
      detected_models_.clear();
      return begin_attempt();
    }
    end_failed();
  }

  void schedule_retry(milliseconds wait) {
    std::unique_lock lock(mutex_);
    if (cancelled_) {
      lock.unlock();
      return end_cancelled();
    }
    // The timer's id is stored under the lock, so cancel can find it. The callback clears it
    // before send, and send checks for a cancel first.
    timer_ = core_->transport.schedule(wait, [self = shared_from_this()] {
      {
        std::lock_guard inner(self->mutex_);
        self->timer_.reset();
      }
      self->send();
    });
  }

  // ---- cancellation (any thread) ----

  void cancel() {
    std::optional<ai::CallId> active;
    std::optional<ai::TimerId> timer;
    {
      // The ids are copied under the lock, and the transport is told outside it.
      std::lock_guard lock(mutex_);
      if (cancelled_) return;
      cancelled_ = true;
      active = active_;
      timer = timer_;
      timer_.reset();
    }
    if (active) core_->transport.cancel(*active);  // its completion ends the call as cancelled
    // With neither a transfer nor a timer (for example during prepare), the next is_cancelled
    // check ends the call.
    if (timer) {
      // A retry was waiting: nothing is in flight, so the call ends here.
      core_->transport.cancel_timer(*timer);
      auto self = shared_from_this();
      // Ends on the transport's thread instead of the caller's.
      core_->transport.schedule(milliseconds(0), [self] { self->end_cancelled(); });
    }
  }

  bool is_cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }

  // ---- the end ----

  AiFailure leading_failure(ai::FailureKind fallback_kind) const {
    // Example: a local timeout followed by another provider's rate limit reports timeout at local,
    // with both attempts listed. fallback_kind is used only when nothing failed.
    AiFailure failure{.kind = fallback_kind, .provider = routed_};
    if (!failures_.empty()) {
      // The first provider's fault leads: it is the one the user routed the purpose to.
      failure.kind = failures_.front().kind;
      failure.provider = failures_.front().provider;
      failure.model = failures_.front().model;
      failure.upstream_status = failures_.front().status;
    }
    failure.attempts = failures_;
    return failure;
  }

  void end_cancelled() {
    AiFailure failure = leading_failure(ai::FailureKind::cancelled);
    failure.kind = ai::FailureKind::cancelled;
    if (!targets_.empty()) {
      // A cancel names the provider being tried at that moment, not the first one.
      failure.provider = target().planned.provider;
      failure.model = target().planned.model;
    }
    failure.message = ai::failure_message(failure.kind, {failure.provider, failure.model, local_endpoint_});
    finish({.failure = std::move(failure)});
  }

  void end_failed() {
    AiFailure failure = leading_failure(ai::FailureKind::provider_error);
    failure.message = ai::failure_message(failure.kind, {failure.provider, failure.model, local_endpoint_});
    finish({.failure = std::move(failure)});
  }

  void finish(AiOutcome outcome) {
    // exchange makes the first of the finishing paths win; the others return.
    if (finished_.exchange(true)) return;
    auto self = shared_from_this();
    // The writes run on the worker, off the transport's thread. If the worker is stopped, the
    // handle ends here without usage or persist.
    if (!core_->worker.post([self, outcome = std::move(outcome)]() mutable { self->conclude(std::move(outcome)); })) {
      handle_->finish(std::move(outcome));  // the gateway is going away: nothing more is written
    }
  }

  void finish_failure_now(ai::FailureKind kind) {
    AiFailure failure{.kind = kind, .provider = routed_};
    failure.message = ai::failure_message(kind, {.provider = routed_});
    // Set only for this path, where no attempt exists to record.
    finished_ = true;
    handle_->finish({.failure = std::move(failure)});
  }

  // Worker thread: the call's writes, its log line, then the caller's on_done.
  void conclude(AiOutcome outcome) {
    CallRecord call{.purpose = usage_name(purpose_, "chat"), .started = started_wall_,
                    .latency_ms = ms_between(started_, Steady::now()), .attempts = attempts_};
    bool stored = false;
    // The usage row and the caller's persist share one transaction, so a failure rolls back both.
    if (outcome.answer && options_.persist) {
      try {
        core_->db.transaction([&] {
          record_call(core_->db, call);
          options_.persist(core_->db, *outcome.answer);
        });
        stored = true;
      } catch (const std::exception& e) {
        log_error(std::string("ai: storing the answer failed: ") + e.what());
        // Nothing of the answer is kept; the call counts as failed and says so.
        call.attempts.back().outcome = AttemptOutcome::failed;
        const AiAnswer& a = *outcome.answer;
        failures_.push_back({.provider = a.provider, .model = a.model, .kind = ai::FailureKind::bad_response});
        seen_.back().kind = ai::FailureKind::bad_response;
        AiFailure failure{.kind = ai::FailureKind::bad_response, .provider = a.provider, .model = a.model,
                          .attempts = failures_};
        failure.message = ai::failure_message(failure.kind, {a.provider, a.model, local_endpoint_});
        outcome = {.failure = std::move(failure)};
      }
    }
    // After a failed persist, or with no answer or no persist, usage is written on its own.
    if (!stored) {
      try {
        core_->db.transaction([&] { record_call(core_->db, call); });
      } catch (const std::exception& e) {
        log_error(std::string("ai: recording usage failed: ") + e.what());
      }
    }
    try {
      // A readiness failure is only logged; the caller still gets its outcome.
      core_->readiness.note_call(core_->workspace, seen_, local_endpoint_, detected_models_);
    } catch (const std::exception& e) {
      log_error(std::string("ai: recording provider readiness failed: ") + e.what());
    }
    log_info(log_line(outcome));
    // The handle ends last, so the caller's on_done runs after every write.
    handle_->finish(std::move(outcome));
  }

  // Purpose, label, providers tried with kind and status, model, latency, tokens — never content, a key or a URL.
  std::string log_line(const AiOutcome& outcome) const {
    std::string line = "ai call purpose=" + log_word(purpose_);
    if (!options_.label.empty()) line += " label=" + log_word(options_.label);
    line += " outcome=";
    line += outcome.ok() ? "answered" : std::string(ai::failure_kind_id(outcome.failure->kind));
    line += " tried=";
    // Each try is provider:kind, or provider:ok, with :status when one came back. "none" means no
    // attempt was made.
    for (std::size_t i = 0; i < seen_.size(); ++i) {
      if (i) line += ",";
      line += std::string(ai::provider_id(seen_[i].provider)) + ":" +
              (seen_[i].kind ? std::string(ai::failure_kind_id(*seen_[i].kind)) : "ok");
      if (seen_[i].status) line += ":" + std::to_string(seen_[i].status);
    }
    if (seen_.empty()) line += "none";
    line += " latency_ms=" + std::to_string(ms_between(started_, Steady::now()));
    // A failed call names the model of its leading failure; an answer names its own model and
    // tokens.
    if (!outcome.ok() && !outcome.failure->model.empty()) line += " model=" + log_word(outcome.failure->model);
    if (outcome.answer) {
      line += " model=" + log_word(outcome.answer->model);
      line += " tokens_in=" + std::to_string(outcome.answer->input_tokens) +
              " tokens_out=" + std::to_string(outcome.answer->output_tokens);
      if (outcome.answer->estimated) line += " estimated";
    }
    return line;
  }

  std::shared_ptr<GatewayCore> core_;
  AiCallHandle handle_;
  std::string purpose_;
  std::vector<ai::ChatMessage> messages_;
  AiCallOptions options_;
  AiChunkCallback on_chunk_;
  const bool streaming_;

  // Steady times measure latency and the deadline; started_wall_ is the wall-clock start written
  // with the usage.
  Steady::time_point started_, deadline_, attempt_started_;
  TimePoint started_wall_;
  // Used only until prepare sets the real idle timeout.
  milliseconds idle_{std::chrono::seconds(60)};
  json settings_;
  std::string local_endpoint_;
  ai::Provider routed_ = ai::Provider::local;
  std::vector<Target> targets_;
  // The current target. target() does not check the index, so it is valid only once targets_ is
  // non-empty, and end_cancelled checks that first.
  std::size_t index_ = 0;
  int retries_ = 0;
  std::vector<std::string> detected_models_;

  // The attempt in progress (touched by one thread at a time: the worker, then the AI thread).
  std::string text_;
  ai::TokenUsage usage_;
  std::optional<ai::FailureKind> stream_failure_;
  bool stream_ended_ = false;
  bool chunk_sent_ = false;
  std::optional<std::int64_t> first_token_;

  std::vector<AttemptRecord> attempts_;
  std::vector<AiAttempt> failures_;
  std::vector<SeenAttempt> seen_;

  mutable std::mutex mutex_;  // cancellation against the transfer and timer in flight
  bool cancelled_ = false;
  bool transfer_done_ = false;
  std::optional<ai::CallId> active_;
  std::optional<ai::TimerId> timer_;
  // Atomic because finish can be reached from the worker, the transport's thread, or the
  // destructor.
  std::atomic<bool> finished_{false};
};

}  // namespace

struct AiGateway::Impl {
  std::shared_ptr<GatewayCore> core;
};

AiGateway::AiGateway(store::Database& db, WorkspaceState& workspace, ai::Transport& transport)
    : impl_(std::make_unique<Impl>()) {
  // Shared, so every run can keep the core alive after the gateway's own reference is gone.
  impl_->core = std::make_shared<GatewayCore>(db, workspace, transport);
}

AiGateway::~AiGateway() { shutdown(); }

// Drains the worker's queue and ends its thread. Runs that finish later end their handles
// directly. A second call returns early inside stop.
void AiGateway::shutdown() { impl_->core->worker.stop(); }

AiCallHandle AiGateway::complete(std::string_view purpose, std::vector<ai::ChatMessage> messages,
                                 AiCallOptions options) {
  auto handle = std::make_shared<AiCall>();
  // The temporary shared_ptr dies after begin; the task begin posted is what keeps the run alive.
  // The handle is returned at once, and the result comes through wait or on_done.
  std::make_shared<CallRun>(impl_->core, handle, std::string(purpose), std::move(messages), std::move(options),
                            nullptr, false)
      ->begin();
  return handle;
}

AiCallHandle AiGateway::stream(std::string_view purpose, std::vector<ai::ChatMessage> messages,
                               AiCallOptions options, AiChunkCallback on_chunk) {
  auto handle = std::make_shared<AiCall>();
  // on_chunk is called on the transport's thread with each text piece as it arrives.
  std::make_shared<CallRun>(impl_->core, handle, std::string(purpose), std::move(messages), std::move(options),
                            std::move(on_chunk), true)
      ->begin();
  return handle;
}

std::optional<std::chrono::system_clock::time_point> AiGateway::last_trouble(ai::Provider provider) const {
  // Trouble times are kept in memory only.
  return impl_->core->readiness.last_trouble(provider);
}

}  // namespace tully::domain
