/*
 * Runs every AI HTTP call on one background thread that drives a libcurl multi handle. Caller
 * threads only queue work under the mutex (`start_call`, `cancel`, `schedule`) and wake the loop.
 * Each round, the loop moves arrived calls into a FIFO waiting queue, starts as many as
 * `max_active_calls` allows, and lets libcurl transfer. It then turns finished, idle or cancelled
 * transfers into one completion each, runs due timers and sleeps until the next deadline. Event,
 * completion and timer callbacks all run on that thread. `start` must come before any call is
 * accepted, and `stop` joins the thread after ending every call.
 */
#include "ai/transport.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "util/log.hpp"

namespace tully::ai {
namespace {

using Clock = std::chrono::steady_clock;

// Chosen by `request.loopback` in `prepare`; a local server that has not answered the connect
// within a second is treated as absent.
constexpr std::chrono::milliseconds kLoopbackConnectTimeout{1000};
constexpr std::chrono::milliseconds kCloudConnectTimeout{3000};
// With nothing to do the loop still looks round now and then; every change wakes it at once anyway.
constexpr std::chrono::milliseconds kMaxPollWait{1000};

// One call from acceptance to completion. Its address is handed to libcurl as private, write and
// prereq data, so it lives behind a `unique_ptr` and must not move while active. Its destructor
// frees the easy handle and the header list.
struct Call {
  CallId id = 0;
  TransportRequest request;
  EventCallback on_event;
  DoneCallback on_done;

  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  SseParser parser;
  std::vector<SseEvent> events;  // scratch, reused for every chunk
  TransportResult result;
  std::optional<bool> error_answer;  // decided by the first body byte: the status is known by then
  std::size_t received = 0;
  Clock::time_point last_activity;
  bool over_cap = false;          // the reply (or one event) passed its cap
  bool error_body_full = false;   // an error answer's body reached its cap: enough to classify it
  bool stop_requested = false;    // the event callback ended the stream
  bool connected = false;         // a connection was opened or reused and the request is about to go out

  // `parser` is declared after `request`, so `request` has already been moved in when the parser
  // reads its cap; reordering the members would read a moved-from value.
  Call(TransportRequest r, EventCallback event, DoneCallback done)
      : request(std::move(r)),
        on_event(std::move(event)),
        on_done(std::move(done)),
        parser(request.max_event_bytes) {}

  ~Call() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }
};

struct Timer {
  Clock::time_point due;
  std::function<void()> fn;
};

// Hands each completed event to the caller while the transfer runs. Returning short of `bytes` makes libcurl end
// the transfer (CURLE_WRITE_ERROR), which closes its connection.
std::size_t on_stream_bytes(Call& call, const char* data, std::size_t bytes) {
  // A chunk may complete zero, one or several events; they land in `call.events`.
  call.parser.feed(std::string_view(data, bytes), call.events);
  if (call.parser.overflowed()) {
    call.over_cap = true;
    return 0;
  }
  for (const auto& event : call.events) {
    bool keep_going = true;
    try {
      // A missing event callback means keep reading, and a throwing one counts as a request to
      // stop.
      keep_going = !call.on_event || call.on_event(event);
    } catch (...) {
      log_error("AI transport: an event callback threw; its call ends");
      keep_going = false;
    }
    if (!keep_going) {
      call.stop_requested = true;
      call.events.clear();
      return 0;
    }
  }
  // Delivered events are dropped so the next chunk does not hand them out again.
  call.events.clear();
  return bytes;
}

// libcurl's write callback, run on the AI thread inside `curl_multi_perform`. Every chunk
// refreshes `last_activity`, which `end_idle_calls` measures against.
std::size_t on_bytes(char* data, std::size_t size, std::size_t count, void* user) {
  auto& call = *static_cast<Call*>(user);
  const std::size_t bytes = size * count;
  call.last_activity = Clock::now();
  // The status is read only once, at the first body byte, and from then on it decides where every
  // byte goes.
  if (!call.error_answer) {
    long status = 0;
    curl_easy_getinfo(call.easy, CURLINFO_RESPONSE_CODE, &status);
    call.error_answer = status < 200 || status > 299;
  }
  if (*call.error_answer) {
    // Only what classifying the error needs; the rest of a long error page is not read.
    std::size_t room = call.request.max_error_body_bytes - call.result.body.size();
    call.result.body.append(data, std::min(room, bytes));
    if (bytes >= room) {
      call.error_body_full = true;
      return 0;
    }
    return bytes;
  }
  // Only bytes of a successful answer count toward `max_body_bytes`. For example, with a 1000 cap,
  // 900 bytes received and a 200-byte chunk, the transfer ends as over cap.
  if (call.received + bytes > call.request.max_body_bytes) {
    call.over_cap = true;
    return 0;
  }
  call.received += bytes;
  // Streamed bytes go to the parser only; `result.body` stays empty for a successful stream.
  if (call.request.stream) return on_stream_bytes(call, data, bytes);
  call.result.body.append(data, bytes);
  return bytes;
}

// Setting `connected` lets `failure_of` tell a connect time-out from a slow answer.
int on_connected(void* user, char*, char*, int, int) {
  static_cast<Call*>(user)->connected = true;
  return CURL_PREREQFUNC_OK;
}

// A libcurl result turned into the failure the caller reports (nothing for a whole answer).
std::optional<FailureKind> failure_of(CURLcode code, bool connected, long status) {
  switch (code) {
    case CURLE_OK:
      return std::nullopt;
    case CURLE_OPERATION_TIMEDOUT:
      // A connection that never opened is a server that is not there, not one that is slow to answer.
      return connected ? FailureKind::timeout : FailureKind::unreachable;
    case CURLE_ABORTED_BY_CALLBACK:
      return FailureKind::cancelled;
    default:
      // No answer head: the server could not be reached (refused, unknown host, TLS failure, nothing sent back).
      // After the head: the answer was cut short.
      return status == 0 ? FailureKind::unreachable : FailureKind::bad_response;
  }
}

}  // namespace

// The fields under `mutex` are touched by both sides. `active` and `waiting` are touched only by
// the loop thread, so they need no lock.
struct Transport::Impl {
  TransportOptions options;
  CURLM* multi = nullptr;
  std::thread thread;

  // Shared with the callers' threads.
  std::mutex mutex;
  bool running = false;
  bool stopping = false;
  std::vector<std::unique_ptr<Call>> incoming;
  std::vector<CallId> cancels;
  // `timer_order` and `timers` are kept in step: every timer id sits in both, and several timers
  // may share one due time.
  std::multimap<Clock::time_point, TimerId> timer_order;
  std::unordered_map<TimerId, Timer> timers;
  CallId next_call = 1;
  TimerId next_timer = 1;
  // Raised in `start_call` and lowered in `finish`. It bounds running and queued calls together.
  std::size_t pending = 0;  // accepted calls whose completion has not run yet

  // The AI thread's own.
  std::unordered_map<CallId, std::unique_ptr<Call>> active;
  std::deque<std::unique_ptr<Call>> waiting;

  // Throws when libcurl cannot make the multi handle. `CURLMOPT_MAXCONNECTS` caps how many idle
  // connections are kept for reuse.
  explicit Impl(TransportOptions o) : options(o) {
    multi = curl_multi_init();
    if (!multi) throw std::runtime_error("could not create the AI transport's HTTP handle");
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(options.max_cached_connections));
  }

  ~Impl() {
    if (multi) curl_multi_cleanup(multi);
  }

  // Interrupts a `curl_multi_poll` in progress so queued work is seen at once.
  void wake() { curl_multi_wakeup(multi); }

  void run() {
    while (true) {
      std::vector<std::unique_ptr<Call>> arrived;
      std::vector<CallId> cancelled;
      bool stop = false;
      {
        std::lock_guard lock(mutex);
        // Swapping out under the lock keeps the lock short; the calls are handled after it is
        // released.
        arrived.swap(incoming);
        cancelled.swap(cancels);
        stop = stopping;
      }
      for (auto& call : arrived) waiting.push_back(std::move(call));
      // Cancels are handled before the stop check, so a call both queued and cancelled ends as
      // cancelled by `cancel_now` rather than by `end_everything`.
      for (CallId id : cancelled) cancel_now(id);
      if (stop) break;
      // Run once before the transfer so new calls start this round, and again after it because
      // finished and idle calls have freed slots.
      activate_waiting();

      int still_running = 0;
      curl_multi_perform(multi, &still_running);
      collect_finished();
      end_idle_calls();
      activate_waiting();
      run_due_timers();

      // The wait never exceeds `kMaxPollWait`, so it fits in an int.
      int wait = static_cast<int>(next_wait().count());
      curl_multi_poll(multi, nullptr, 0, wait, nullptr);
    }
    end_everything();
  }

  void activate_waiting() {
    while (!waiting.empty() && active.size() < options.max_active_calls) {
      auto call = std::move(waiting.front());
      waiting.pop_front();
      // A call whose handle or headers cannot be set up never reaches the network and completes as
      // unreachable.
      if (!prepare(*call)) {
        TransportResult result;
        result.failure = FailureKind::unreachable;
        finish(std::move(call), std::move(result));
        continue;
      }
      // The idle clock starts at activation, so time spent in `waiting` does not count toward
      // `idle_timeout`.
      call->last_activity = Clock::now();
      curl_multi_add_handle(multi, call->easy);
      CallId id = call->id;
      active.emplace(id, std::move(call));
    }
  }

  bool prepare(Call& call) {
    call.easy = curl_easy_init();
    if (!call.easy) return false;
    call.headers = curl_slist_append(nullptr, "Expect:");  // no 100-continue round trip before a large body
    for (const auto& [name, value] : call.request.wire.headers) {
      std::string line = name + ": " + value;
      curl_slist* grown = curl_slist_append(call.headers, line.c_str());
      // On failure the list built so far stays in `call.headers` and is freed by the destructor.
      if (!grown) return false;
      call.headers = grown;
    }
    // Catches a failure of the first append, which leaves the list empty.
    if (!call.headers) return false;

    const auto& request = call.request;
    // libcurl copies string options such as the URL, so this local may go out of scope after
    // `prepare`.
    std::string url = request.base_url + request.wire.path;
    CURL* h = call.easy;
    // `collect_finished` reads this back to find the call from libcurl's easy handle.
    curl_easy_setopt(h, CURLOPT_PRIVATE, &call);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    if (request.method == HttpMethod::post) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.wire.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.wire.body.data());  // lives as long as the call
    } else {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, call.headers);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is not followed; its 3xx status makes the answer an error answer in `on_bytes`.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // time-outs must not use signals in a threaded server
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    auto connect_timeout = request.loopback ? kLoopbackConnectTimeout : kCloudConnectTimeout;
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_bytes);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &call);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, on_connected);  // also runs for a reused connection
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &call);
    // An empty string asks for every encoding libcurl supports and has it decompress the body.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    if (request.loopback) curl_easy_setopt(h, CURLOPT_PROXY, "");  // never through a proxy
    return true;
  }

  void collect_finished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      // Only completion messages carry a result.
      if (message->msg != CURLMSG_DONE) continue;
      Call* raw = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &raw);
      CURLcode code = message->data.result;
      auto found = active.find(raw->id);
      // A call already ended by cancel or idle time-out has left `active` and is skipped.
      if (found == active.end()) continue;
      auto call = std::move(found->second);
      active.erase(found);
      curl_multi_remove_handle(multi, call->easy);

      TransportResult result = std::move(call->result);
      curl_easy_getinfo(call->easy, CURLINFO_RESPONSE_CODE, &result.status);
      curl_off_t retry_after = 0;
      if (curl_easy_getinfo(call->easy, CURLINFO_RETRY_AFTER, &retry_after) == CURLE_OK && retry_after > 0) {
        result.retry_after = std::chrono::seconds(retry_after);
      }
      // Precedence is: stop by the callback, then the cap, then a full error body. A full error
      // body gets no failure even though libcurl reports a write error, so the caller classifies
      // it by status and body. Only otherwise is libcurl's code mapped.
      if (call->stop_requested) {
        result.stopped = true;
      } else if (call->over_cap) {
        result.failure = FailureKind::bad_response;
      } else if (!call->error_body_full) {
        result.failure = failure_of(code, call->connected, result.status);
      }
      // Only a clean, successful stream is checked for an event left without its closing blank
      // line.
      if (!result.failure && call->request.stream && !call->error_answer.value_or(false)) {
        result.partial_event = call->parser.has_partial_event();
      }
      finish(std::move(call), std::move(result));
    }
  }

  // The first-byte and idle-gap time-out: libcurl only knows a total time-out and a speed limit.
  void end_idle_calls() {
    auto now = Clock::now();
    // Ids are gathered first because `end_active` erases from `active`, which would invalidate
    // this loop.
    std::vector<CallId> idle;
    for (const auto& [id, call] : active) {
      if (now - call->last_activity >= call->request.idle_timeout) idle.push_back(id);
    }
    for (CallId id : idle) end_active(id, FailureKind::timeout);
  }

  // An id that is neither active nor waiting has already completed, so a late or repeated cancel
  // does nothing.
  void cancel_now(CallId id) {
    if (active.count(id)) {
      end_active(id, FailureKind::cancelled);
      return;
    }
    auto queued = std::find_if(waiting.begin(), waiting.end(), [id](const auto& call) { return call->id == id; });
    if (queued == waiting.end()) return;  // ended already
    auto call = std::move(*queued);
    waiting.erase(queued);
    TransportResult result;
    result.failure = FailureKind::cancelled;
    finish(std::move(call), std::move(result));
  }

  // Removing an unfinished transfer makes libcurl close its connection: the server sees the end at once.
  void end_active(CallId id, FailureKind why) {
    // Callers pass only ids currently in `active`; the lookup is not checked.
    auto found = active.find(id);
    auto call = std::move(found->second);
    active.erase(found);
    curl_multi_remove_handle(multi, call->easy);
    TransportResult result = std::move(call->result);
    // The status is whatever head arrived, or 0 if none did.
    curl_easy_getinfo(call->easy, CURLINFO_RESPONSE_CODE, &result.status);
    result.failure = why;
    finish(std::move(call), std::move(result));
  }

  // Every accepted call passes through here exactly once. The mutex is not held while the
  // completion runs, so the completion may call `start_call`, `cancel` or `schedule` on this
  // transport without deadlock.
  void finish(std::unique_ptr<Call> call, TransportResult result) {
    DoneCallback done = std::move(call->on_done);
    call.reset();  // the handle goes back before the caller may start the next call
    {
      std::lock_guard lock(mutex);
      // Lowered before the completion runs, so a completion that starts a follow-up call has a
      // slot counted for it.
      --pending;
    }
    if (!done) return;
    try {
      done(std::move(result));
    } catch (...) {
      log_error("AI transport: a completion callback threw");
    }
  }

  void run_due_timers() {
    // `now` is fixed for the round. A timer scheduled by a running timer, even with zero delay, is
    // due after it and runs next round instead of looping here.
    auto now = Clock::now();
    while (true) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mutex);
        auto first = timer_order.begin();
        // Each timer is taken out under the lock and run without it, so a timer may schedule or
        // cancel others.
        if (first == timer_order.end() || first->first > now) return;
        auto timer = timers.find(first->second);
        fn = std::move(timer->second.fn);
        timers.erase(timer);
        timer_order.erase(first);
      }
      try {
        fn();
      } catch (...) {
        log_error("AI transport: a timer callback threw");
      }
    }
  }

  std::chrono::milliseconds next_wait() {
    auto now = Clock::now();
    auto wait = kMaxPollWait;
    // -1 from libcurl means it has no deadline of its own.
    long curl_wait = -1;
    curl_multi_timeout(multi, &curl_wait);
    if (curl_wait >= 0) wait = std::min(wait, std::chrono::milliseconds(curl_wait));
    auto until = [&](Clock::time_point due) {
      // Rounding up avoids waking just before a deadline and spinning. For example, 2.3 ms left
      // gives 3 ms, and a deadline already passed gives 0.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now);
      wait = std::min(wait, std::max(left, std::chrono::milliseconds(0)));
    };
    for (const auto& [id, call] : active) until(call->last_activity + call->request.idle_timeout);
    {
      std::lock_guard lock(mutex);
      if (!timer_order.empty()) until(timer_order.begin()->first);
    }
    return wait;
  }

  // Runs once, after `run` leaves its loop. Active calls are removed from the multi handle and
  // completed as cancelled. Queued calls are completed without starting, and pending timers are
  // dropped without running.
  void end_everything() {
    std::vector<CallId> ids;
    for (const auto& [id, call] : active) ids.push_back(id);
    for (CallId id : ids) end_active(id, FailureKind::cancelled);
    // Completions may have queued more calls meanwhile; none of them starts now.
    while (true) {
      {
        std::lock_guard lock(mutex);
        for (auto& call : incoming) waiting.push_back(std::move(call));
        incoming.clear();
      }
      // The drain repeats until `incoming` and `waiting` are both empty.
      if (waiting.empty()) break;
      auto call = std::move(waiting.front());
      waiting.pop_front();
      TransportResult result;
      result.failure = FailureKind::cancelled;
      finish(std::move(call), std::move(result));
    }
    std::lock_guard lock(mutex);
    timers.clear();
    timer_order.clear();
  }
};

Transport::Transport(TransportOptions options) : impl_(std::make_unique<Impl>(options)) {}

Transport::~Transport() { stop(); }

// A transport that has been stopped keeps `stopping` set, so it cannot be started again. The
// thread holds a raw `Impl` pointer, which stays valid because the destructor calls `stop`, and
// `stop` joins first.
void Transport::start() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->running || impl_->stopping) return;
  impl_->running = true;
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

// Clearing `running` first makes `start_call` and `cancel` refuse new work; a second call returns
// at once.
void Transport::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->running) return;
    impl_->running = false;
    impl_->stopping = true;
  }
  impl_->wake();
  if (impl_->thread.joinable()) impl_->thread.join();
}

// Returns nothing when the transport is not running or is full. For example, with 4 active and 8
// queued slots, the call that would be the 13th pending one is refused. Ids count up from 1 and
// are never reused.
std::optional<CallId> Transport::start_call(TransportRequest request, EventCallback on_event, DoneCallback on_done) {
  CallId id = 0;
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->running) return std::nullopt;
    if (impl_->pending >= impl_->options.max_active_calls + impl_->options.max_queued_calls) return std::nullopt;
    id = impl_->next_call++;
    auto call = std::make_unique<Call>(std::move(request), std::move(on_event), std::move(on_done));
    call->id = id;
    impl_->incoming.push_back(std::move(call));
    ++impl_->pending;
  }
  impl_->wake();
  return id;
}

// Takes effect on the loop's next round. The call still completes through its `on_done`, with
// `cancelled` as its failure, unless it finished first.
void Transport::cancel(CallId call) {
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->running) return;
    impl_->cancels.push_back(call);
  }
  impl_->wake();
}

// There is no `running` check here. The function runs on the AI thread in the first round at or
// after its due time.
TimerId Transport::schedule(std::chrono::milliseconds delay, std::function<void()> fn) {
  TimerId id = 0;
  {
    std::lock_guard lock(impl_->mutex);
    id = impl_->next_timer++;
    auto due = Clock::now() + delay;
    impl_->timers.emplace(id, Timer{due, std::move(fn)});
    impl_->timer_order.emplace(due, id);
  }
  impl_->wake();
  return id;
}

void Transport::cancel_timer(TimerId timer) {
  std::lock_guard lock(impl_->mutex);
  auto found = impl_->timers.find(timer);
  if (found == impl_->timers.end()) return;
  // The due time from `timers` narrows the search; the loop then finds the one entry with this id
  // among timers due at the same moment. A timer that has already run is gone from `timers`, so
  // cancelling it does nothing.
  auto [first, last] = impl_->timer_order.equal_range(found->second.due);
  for (auto it = first; it != last; ++it) {
    if (it->second == timer) {
      impl_->timer_order.erase(it);
      break;
    }
  }
  impl_->timers.erase(found);
}

}  // namespace tully::ai
