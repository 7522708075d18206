// Answers that come later: an asynchronous route's handler gets a Responder and returns at once; whatever it started
// (an AI call, a run) completes the responder from any thread, with a whole response or a stream of chunks. No thread
// waits in the meantime.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "http/message.hpp"

namespace tully::http {

// The network layer's side of one pending answer (implemented by the HTTP session). Called in order, from the thread
// that completes the responder; each call only queues the work on the connection's own executor.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  virtual void send(Response response) = 0;
  virtual void start_stream(int status, Headers headers) = 0;
  // False when the chunk would take the connection's queue past its cap: the peer is not reading and is dropped.
  virtual bool write(std::string chunk) = 0;
  virtual void finish() = 0;
  // A stream left unfinished: the connection is closed without the last chunk, so the peer sees it cut short.
  virtual void abort() = 0;
};

// What the request pipeline adds to every answer: decorate (CORS grant, HEAD length) runs on the response or the
// stream's head before it leaves; ended runs once, when the answer is over, for the request log.
struct ResponseHooks {
  std::function<void(Response&)> decorate;
  std::function<void(int status, std::string_view outcome)> ended;  // outcome: "", "cancelled" or "abandoned"
};

// A handle on one pending answer. Copies share it; any copy may be used from any thread, and exactly one completion
// counts: complete(), or start_stream() … write() … finish(). Later calls are ignored. When the last copy is dropped
// before an answer began, the request is answered 500 internal_error (so no request waits forever); a stream dropped
// before finish() is cut short.
//
// A moved-from copy does nothing. A Responder must not outlive the Server it came from.
class Responder {
 public:
  struct State;

  // The whole answer at once. False when the request was already answered or its peer went away.
  bool complete(Response response);

  // A streamed answer: the status and headers go out first (Content-Type chosen here, e.g. sse_headers()), then each
  // chunk as it is written (chunked transfer encoding), then the end.
  bool start_stream(int status, Headers headers);
  // False once the stream is over, cancelled, or dropped because the peer stopped reading (then on_cancel has run).
  // An empty chunk is skipped.
  bool write(std::string chunk);
  void finish();

  // The peer went away (or stopped reading a stream past the cap) before the answer was over.
  bool cancelled() const;
  // fn runs once when the answer is cancelled — at once if it already is, never if it ended normally. It runs on the
  // thread that noticed (a network thread): it must not block. Completing the responder from inside it is allowed.
  void on_cancel(std::function<void()> fn);

  // The network layer's hold on the answer: tells it the peer went away, without keeping it alive (so a dropped
  // responder is still noticed).
  class Link {
   public:
    Link() = default;
    explicit Link(std::weak_ptr<State> state) : state_(std::move(state)) {}
    void peer_gone() const;

   private:
    std::weak_ptr<State> state_;
  };
  Link link() const { return Link(state_); }

  static Responder make(std::shared_ptr<ResponseSink> sink, ResponseHooks hooks);

 private:
  explicit Responder(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// The head of a server-sent event stream: text/event-stream, never cached.
Headers sse_headers();
// One server-sent event: each line of data as its own "data:" field, an optional event name, a blank line after.
std::string sse_event(std::string_view data, std::string_view event = {});

}  // namespace tully::http
