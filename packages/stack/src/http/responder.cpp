#include "http/responder.hpp"

#include <mutex>
#include <vector>

#include "util/log.hpp"

namespace tully::http {
namespace {

// Logged for an answer whose peer left before any status was sent (the conventional "client closed request"; it
// never goes on the wire).
constexpr int kClientGone = 499;

void run_guarded(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& error) {
    log_error(std::string("a cancellation callback failed: ") + error.what());
  } catch (...) {
    log_error("a cancellation callback failed");
  }
}

}  // namespace

struct Responder::State {
  enum class Phase { pending, streaming, ended };

  State(std::shared_ptr<ResponseSink> sink, ResponseHooks hooks) : sink(std::move(sink)), hooks(std::move(hooks)) {}
  ~State();

  void decorate(Response& response) const {
    if (hooks.decorate) hooks.decorate(response);
  }

  // Ends the answer: releases the connection, then — outside the lock, as they may call back in — runs the
  // cancellation callbacks (when cancelled) and the log hook.
  void end(std::unique_lock<std::mutex>& lock, std::string_view outcome) {
    phase = Phase::ended;
    sink.reset();
    auto callbacks = std::move(cancel_callbacks);
    cancel_callbacks.clear();
    bool run_callbacks = cancelled;
    int logged_status = status;
    lock.unlock();
    if (run_callbacks)
      for (const auto& fn : callbacks) run_guarded(fn);
    callbacks.clear();  // captures are released outside the lock too
    if (hooks.ended) hooks.ended(logged_status, outcome);
  }

  std::mutex mutex;
  Phase phase = Phase::pending;
  bool cancelled = false;
  int status = 0;
  std::shared_ptr<ResponseSink> sink;  // released when the answer ends: a stale copy holds no connection
  ResponseHooks hooks;
  std::vector<std::function<void()>> cancel_callbacks;
};

// The last copy went away before the answer was over: nobody else will ever answer.
Responder::State::~State() {
  if (phase == Phase::ended) return;
  try {
    if (phase == Phase::pending) {
      log_error("an asynchronous handler dropped its responder without answering");
      auto response =
          error_response(500, "internal_error", "The request could not be completed because of an internal error.");
      decorate(response);
      sink->send(std::move(response));
      if (hooks.ended) hooks.ended(500, "");
    } else {
      log_error("a streamed response was dropped before its end");
      sink->abort();
      if (hooks.ended) hooks.ended(status, "abandoned");
    }
  } catch (...) {
    // A destructor has nowhere to report to; the connection's own time-outs and close still end it.
  }
}

Responder Responder::make(std::shared_ptr<ResponseSink> sink, ResponseHooks hooks) {
  return Responder(std::make_shared<State>(std::move(sink), std::move(hooks)));
}

bool Responder::complete(Response response) {
  if (!state_) return false;  // a moved-from copy
  std::unique_lock lock(state_->mutex);
  if (state_->phase != State::Phase::pending) return false;
  state_->decorate(response);
  state_->status = response.status;
  state_->sink->send(std::move(response));
  state_->end(lock, "");
  return true;
}

bool Responder::start_stream(int status, Headers headers) {
  if (!state_) return false;
  std::unique_lock lock(state_->mutex);
  if (state_->phase != State::Phase::pending) return false;
  Response head{status, std::move(headers), {}};
  state_->decorate(head);
  state_->status = head.status;
  state_->phase = State::Phase::streaming;
  state_->sink->start_stream(head.status, std::move(head.headers));
  return true;
}

bool Responder::write(std::string chunk) {
  if (!state_) return false;
  std::unique_lock lock(state_->mutex);
  if (state_->phase != State::Phase::streaming) return false;
  if (chunk.empty()) return true;  // an empty chunk would read as the end of the stream
  if (state_->sink->write(std::move(chunk))) return true;
  // The peer stopped reading: the connection is dropped and the producer told, here and through on_cancel.
  state_->cancelled = true;
  state_->end(lock, "dropped a reader that fell behind");
  return false;
}

void Responder::finish() {
  if (!state_) return;
  std::unique_lock lock(state_->mutex);
  if (state_->phase != State::Phase::streaming) return;
  state_->sink->finish();
  state_->end(lock, "");
}

bool Responder::cancelled() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

void Responder::on_cancel(std::function<void()> fn) {
  if (!state_) return;
  std::unique_lock lock(state_->mutex);
  if (state_->cancelled) {
    lock.unlock();
    run_guarded(fn);
    return;
  }
  if (state_->phase != State::Phase::ended) state_->cancel_callbacks.push_back(std::move(fn));
}

void Responder::Link::peer_gone() const {
  auto state = state_.lock();
  if (!state) return;
  std::unique_lock lock(state->mutex);
  if (state->phase == State::Phase::ended) return;
  state->cancelled = true;
  if (state->phase == State::Phase::pending) state->status = kClientGone;
  state->end(lock, "cancelled");
}

Headers sse_headers() {
  Headers headers;
  headers.set("Content-Type", "text/event-stream");
  headers.set("Cache-Control", "no-cache");
  return headers;
}

std::string sse_event(std::string_view data, std::string_view event) {
  std::string out;
  out.reserve(data.size() + event.size() + 16);
  if (!event.empty()) {
    out += "event: ";
    for (char c : event)
      if (c != '\r' && c != '\n') out += c;  // a line break would start a field of its own
    out += '\n';
  }
  // CR, LF and CRLF all end a line in an event stream: each line of the data becomes its own data field.
  out += "data: ";
  for (size_t i = 0; i < data.size(); ++i) {
    char c = data[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
      out += "\ndata: ";
    } else {
      out += c;
    }
  }
  out += "\n\n";
  return out;
}

}  // namespace tully::http
