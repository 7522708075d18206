// The non-blocking HTTP transport of every AI call: one AI I/O thread drives one libcurl multi handle, so any number
// of provider requests and streams are in flight without holding a network or worker thread. Each call is one easy
// handle; a streamed answer goes through an SseParser and its events are handed out as they complete.
//
// Threads: `start`, `cancel`, `schedule` and `cancel_timer` may be called from any thread, callbacks included. Every
// callback (`on_event`, `on_done`, timers) runs on the AI thread and must not block: hand slow work (a database
// write) to a worker pool, and a chunk for a client to that connection's own queue. An event callback that throws
// ends its call as if it had returned false; a completion or timer that throws is logged and ignored; neither ends
// the thread. Timers set before `start` wait for it; `stop` drops those not yet run.
//
// Conventions, as for the blocking `http_get`: no redirects (a key must never travel to another host), no signals,
// TLS verification on, proxies from the environment only for cloud providers (never for a loopback server).
// Connections to one host are kept in the multi handle's cache and reused by the next call.
//
// Bounds: at most `max_active_calls` transfers run at once; further calls wait in a queue of at most
// `max_queued_calls`, and past that `start` refuses. A plain answer is capped at `max_body_bytes`, a stream at
// `max_body_bytes` in total and `max_event_bytes` per event (beyond either: `bad_response`). An error answer (status
// outside 2xx) keeps at most `max_error_body_bytes` of its body, only for the wire format's `read_error`: it is never
// logged.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ai/failure.hpp"
#include "ai/sse_parser.hpp"
#include "ai/wire.hpp"

namespace tully::ai {

enum class HttpMethod { post, get };

struct TransportRequest {
  std::string base_url;  // the provider's base URL; the wire request's path is appended
  WireRequest wire;      // path, headers (the credential among them) and body; a GET sends no body
  HttpMethod method = HttpMethod::post;
  bool loopback = false;  // the local model server: 1 s to connect, never through a proxy
  bool stream = false;    // read the answer as Server-Sent Events
  // The wait for the first byte of the answer and then for each next one (a token's gap in a stream).
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(60)};
  // The ceiling of the whole call, however busy the stream.
  std::chrono::milliseconds total_timeout{std::chrono::minutes(10)};
  std::size_t max_body_bytes = 8 * 1024 * 1024;
  std::size_t max_event_bytes = SseParser::kDefaultMaxEventBytes;
  std::size_t max_error_body_bytes = 64 * 1024;
};

struct TransportResult {
  // Set when the call did not end with a whole answer: `unreachable`, `timeout`, `cancelled`, or `bad_response` (a
  // reply over its caps, a stream event over its cap). An HTTP error status is not a failure here: it is reported in
  // `status` with its body, for the wire format to classify.
  std::optional<FailureKind> failure;
  long status = 0;    // the HTTP status; 0 when no answer head arrived
  std::string body;   // a plain answer's body, or the (capped) body of an error answer, streamed or not
  // A 2xx stream ended inside an event (no blank line after its last data): the stream was cut short.
  bool partial_event = false;
  bool stopped = false;  // the event callback asked to end the stream (it had what it needed)
  std::optional<std::chrono::seconds> retry_after;  // the answer's Retry-After, in seconds or as a date
};

using CallId = std::uint64_t;
using TimerId = std::uint64_t;

// Returns false to end the stream at once (e.g. after an error event); the completion then says `stopped`.
using EventCallback = std::function<bool(const SseEvent& event)>;
using DoneCallback = std::function<void(TransportResult result)>;

struct TransportOptions {
  std::size_t max_active_calls = 32;
  std::size_t max_queued_calls = 256;
  std::size_t max_cached_connections = 16;
};

class Transport {
 public:
  explicit Transport(TransportOptions options = {});
  ~Transport();  // stops
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Starts the AI thread. Once only.
  void start();
  // Ends every pending call with `cancelled` (its completion runs), drops the timers unrun and joins the thread.
  // Never from a callback (the AI thread cannot wait for itself).
  void stop();

  // Queues a call; `on_done` runs exactly once, whatever happens. `on_event` is used only for a 2xx stream and may
  // be empty. Nothing when refused (the queue is full or the transport is stopped): then no callback runs.
  std::optional<CallId> start_call(TransportRequest request, EventCallback on_event, DoneCallback on_done);
  // Ends the call at once, closing its connection; its completion reports `cancelled`. Nothing happens when the call
  // already ended (its completion ran or is running).
  void cancel(CallId call);

  // Runs `fn` on the AI thread after `delay` (a retry wait); never a sleep.
  TimerId schedule(std::chrono::milliseconds delay, std::function<void()> fn);
  void cancel_timer(TimerId timer);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tully::ai
