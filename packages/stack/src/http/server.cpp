#include "http/server.hpp"

#include <atomic>
#include <deque>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "http/listen_address.hpp"
#include "util/log.hpp"

namespace tully::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr std::size_t kDrainLimit = 64 * 1024 * 1024;
// While an answer is pending, a peer that has already sent this much of its next request is plainly still there:
// the session stops reading ahead (and watching for its close) until the answer is over.
constexpr std::size_t kReadAheadLimit = 64 * 1024;

void fail(beast::error_code ec, const char* what) {
  if (ec == asio::error::operation_aborted || ec == websocket::error::closed || ec == bhttp::error::end_of_stream ||
      ec == asio::error::eof || ec == beast::error::timeout || ec == asio::error::connection_reset)
    return;
  log_error(std::string(what) + ": " + ec.message());
}

bool is_parse_error(beast::error_code ec) {
  return ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category();
}

// What every connection shares: the pipeline, the worker pool and the limits.
struct Shared {
  const App& app;
  asio::thread_pool& workers;
  std::chrono::milliseconds idle_timeout;
  std::size_t ws_queue_limit;
  std::size_t stream_queue_limit;
  std::function<bool(std::function<void()>)> render_pool;
};

Request to_plain(const bhttp::request<bhttp::string_body>& raw) {
  Request request;
  request.method = std::string(raw.method_string());
  set_target(request, raw.target());
  for (const auto& field : raw) request.headers.add(std::string(field.name_string()), std::string(field.value()));
  request.body = raw.body();
  return request;
}

// One WebSocket connection. Every channel callback runs inside the connection's ChannelGuard. Frames wait in a queue
// capped at queue_limit bytes: a reader that falls further behind is closed with 1008 and leaves its channel at
// once, so one stalled client never holds more than that much memory, and the others keep streaming.
class WsSession : public WsConnection, public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket&& socket, ChannelGuard guard, std::size_t queue_limit)
      : ws_(std::move(socket)), close_timer_(ws_.get_executor()), linger_timer_(ws_.get_executor()), guard_(std::move(guard)), queue_limit_(queue_limit) {}
  ~WsSession() override { guard_.close(*this); }

  void run(bhttp::request<bhttp::string_body> request) {
    // Pings while idle, and a closed peer is noticed within the suggested time-outs.
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(1 << 20);
    ws_.async_accept(request, beast::bind_front_handler(&WsSession::on_accept, shared_from_this()));
  }

  void send(std::shared_ptr<const std::string> text) override {
    asio::post(ws_.get_executor(), [self = shared_from_this(), text = std::move(text)] {
      if (self->state_ != State::open) return;
      if (self->queued_bytes_ + text->size() > self->queue_limit_) return self->fall_behind();
      self->queued_bytes_ += text->size();
      self->queue_.push_back(text);
      if (!self->writing_) self->do_write();
    });
  }

  void close_after(std::chrono::milliseconds delay, WsCloseCode code, std::string reason) override {
    asio::post(ws_.get_executor(), [self = shared_from_this(), delay, code, reason = std::move(reason)]() mutable {
      if (self->state_ != State::open) return;
      self->linger_timer_.expires_after(delay);
      // Held weakly: a connection that ends meanwhile is released, not kept for the timer.
      self->linger_timer_.async_wait([weak = self->weak_from_this(), code, reason = std::move(reason)](
                                         beast::error_code ec) mutable {
        if (auto session = weak.lock(); session && !ec) session->close(code, std::move(reason));
      });
    });
  }

  void close(WsCloseCode code, std::string reason) override {
    asio::post(ws_.get_executor(), [self = shared_from_this(), code, reason = std::move(reason)]() mutable {
      if (self->state_ != State::open) return;
      self->state_ = State::closing;
      // A close frame's reason has room for 123 bytes; ours are short English sentences.
      self->close_reason_ = websocket::close_reason(static_cast<websocket::close_code>(code), reason.substr(0, 123));
      if (!self->writing_) self->do_close();  // otherwise once the queue is sent
    });
  }

 private:
  enum class State { open, closing, closed };

  // A close handshake the peer does not complete (it may not even read the close frame) ends with the socket.
  static constexpr auto kCloseGrace = std::chrono::seconds(30);

  void on_accept(beast::error_code ec) {
    if (ec) return fail(ec, "websocket accept");
    guard_.open(shared_from_this());
    do_read();
  }

  void do_read() { ws_.async_read(buffer_, beast::bind_front_handler(&WsSession::on_read, shared_from_this())); }

  void on_read(beast::error_code ec, std::size_t) {
    if (ec) {
      state_ = State::closed;
      return fail(ec, "websocket read");
    }
    if (state_ == State::open) {
      if (ws_.got_text()) {
        guard_.text(shared_from_this(), beast::buffers_to_string(buffer_.data()));
      } else {
        close(WsCloseCode::unsupported_data, "This channel accepts text messages only.");
      }
    }
    buffer_.consume(buffer_.size());
    do_read();  // also while closing: the peer's close frame arrives through the read
  }

  void do_write() {
    writing_ = true;
    ws_.text(true);
    ws_.async_write(asio::buffer(*queue_.front()), beast::bind_front_handler(&WsSession::on_write, shared_from_this()));
  }

  void on_write(beast::error_code ec, std::size_t) {
    writing_ = false;
    if (ec) {
      state_ = State::closed;
      drop_queue();
      return fail(ec, "websocket write");
    }
    queued_bytes_ -= queue_.front()->size();
    queue_.pop_front();
    if (!queue_.empty()) return do_write();
    if (state_ == State::closing) do_close();
  }

  // The reader stopped keeping up: its frames are dropped, it leaves its channel (and so every topic) now, and the
  // close frame follows the one frame already being written.
  void fall_behind() {
    log_info("websocket " + guard_.path() + ": closed a reader that fell " + std::to_string(queue_limit_ >> 10) +
             " KiB behind");
    state_ = State::closing;
    close_reason_ = websocket::close_reason(websocket::close_code::policy_error,
                                            "The client fell too far behind reading messages.");
    drop_queue();
    guard_.close(*this);
    do_close();
  }

  // Keeps only the frame being written: the stream still reads from it.
  void drop_queue() {
    while (queue_.size() > (writing_ ? 1u : 0u)) {
      queued_bytes_ -= queue_.back()->size();
      queue_.pop_back();
    }
  }

  void do_close() {
    if (close_started_) return;
    close_started_ = true;
    state_ = State::closing;
    close_timer_.expires_after(kCloseGrace);
    close_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      beast::get_lowest_layer(self->ws_).close();  // pending operations end with an error and release the session
    });
    ws_.async_close(close_reason_, [self = shared_from_this()](beast::error_code) {
      self->state_ = State::closed;
      self->close_timer_.cancel();
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  asio::steady_timer close_timer_;
  asio::steady_timer linger_timer_;  // close_after
  ChannelGuard guard_;
  std::size_t queue_limit_;
  beast::flat_buffer buffer_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  std::size_t queued_bytes_ = 0;
  bool writing_ = false;
  State state_ = State::open;
  bool close_started_ = false;
  websocket::close_reason close_reason_{websocket::close_code::normal};
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, const Shared& shared)
      : stream_(std::move(socket)), idle_timer_(stream_.get_executor()), shared_(shared), app_(shared.app) {}

  void run() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      self->watch_idle(self->shared_.idle_timeout);
      self->do_read();
    });
  }

 private:
  // The idle time-out: a connection that starts no read or write for idle_limit_ is closed. One timer per
  // connection checks the last activity when it fires, instead of being re-armed on every request, which would
  // cost a timer update under the reactor's lock each time.
  void watch_idle(std::chrono::steady_clock::duration limit) {
    idle_limit_ = limit;
    touch();
    check_idle_at(last_activity_ + limit);
  }

  void check_idle_at(std::chrono::steady_clock::time_point when) {
    idle_timer_.expires_at(when);
    idle_timer_.async_wait([weak = weak_from_this()](beast::error_code ec) {
      if (auto self = weak.lock(); self && !ec) self->on_idle_check();
    });
  }

  void on_idle_check() {
    auto now = std::chrono::steady_clock::now();
    if (busy_) return check_idle_at(now + idle_limit_);
    if (now < last_activity_ + idle_limit_) return check_idle_at(last_activity_ + idle_limit_);
    beast::error_code ignored;
    stream_.socket().close(ignored);  // pending operations end with an error and release the session
  }

  void touch() { last_activity_ = std::chrono::steady_clock::now(); }

  void do_read() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    // The real limit depends on the route, known once the header is in; until then the parser must not refuse
    // a declared length on its own (it would report it as a parse error).
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    touch();
    bhttp::async_read_header(stream_, buffer_, *parser_,
                             beast::bind_front_handler(&HttpSession::on_header, shared_from_this()));
  }

  void on_header(beast::error_code ec, std::size_t) {
    if (ec == bhttp::error::end_of_stream) return do_close();
    if (ec == bhttp::error::body_limit) return reject_too_large();
    if (ec == bhttp::error::header_limit)
      return send_and_close(error_response(431, "headers_too_large", "The request headers are too large."));
    if (ec) {
      if (is_parse_error(ec))
        return send_and_close(error_response(400, "bad_request", "The request is not valid HTTP."));
      return fail(ec, "read header");
    }
    auto& header = parser_->get();
    routing_ = app_.route(header.method_string(), header.target());
    if (parser_->content_length() && *parser_->content_length() > routing_.body_limit)
      return reject_too_large();
    parser_->body_limit(routing_.body_limit);
    if (beast::iequals(header[bhttp::field::expect], "100-continue")) return send_continue();
    // Most requests have no body: the header read completed them, so go on without another read.
    if (parser_->is_done()) return handle_request();
    read_body();
  }

  void read_body() {
    touch();
    bhttp::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&HttpSession::on_read, shared_from_this()));
  }

  // A client that asked before sending its body (curl does for large ones) gets the go-ahead at once.
  void send_continue() {
    auto interim = std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_, 11);
    bhttp::async_write(stream_, *interim, [self = shared_from_this(), interim](beast::error_code ec, std::size_t) {
      if (ec) return fail(ec, "write 100-continue");
      self->read_body();
    });
  }

  void on_read(beast::error_code ec, std::size_t) {
    if (ec == bhttp::error::body_limit) return reject_too_large();
    if (ec == bhttp::error::end_of_stream) return do_close();
    if (ec) {
      if (is_parse_error(ec))
        return send_and_close(error_response(400, "bad_request", "The request is not valid HTTP."));
      return fail(ec, "read");
    }
    handle_request();
  }

  void handle_request() {
    auto raw = parser_->release();
    if (websocket::is_upgrade(raw)) return upgrade(std::move(raw));

    keep_alive_ = raw.keep_alive();
    head_ = raw.method() == bhttp::verb::head;
    http10_ = raw.version() < 11;
    Request request = to_plain(raw);
    if (routing_.deferred) return respond_later(std::move(request));
    if (routing_.on_render && shared_.render_pool) {
      busy_ = true;
      auto job = [self = shared_from_this(), request = std::move(request), routing = std::move(routing_)]() mutable {
        self->answer_from_pool(self->handle_guarded(std::move(request), std::move(routing)));
      };
      if (!shared_.render_pool(std::move(job))) {
        busy_ = false;
        send(error_response(409, "render_queue_full", "Too many documents are being prepared; try again shortly."));
      }
      return;
    }
    if (routing_.on_worker || routing_.on_render) {
      // Outbound calls may take seconds, parsing a large body too; they must not hold a network thread, nor count
      // as idleness.
      busy_ = true;
      asio::post(shared_.workers, [self = shared_from_this(), request = std::move(request),
                                   routing = std::move(routing_)]() mutable {
        self->answer_from_pool(self->handle_guarded(std::move(request), std::move(routing)));
      });
      return;
    }
    send(handle_guarded(std::move(request), std::move(routing_)));
  }

  // An answer made on another thread goes back to the session's own executor.
  void answer_from_pool(Response response) {
    asio::post(stream_.get_executor(), [self = shared_from_this(), response = std::move(response)]() mutable {
      self->busy_ = false;
      self->send(std::move(response));
    });
  }

  // The pipeline answers every exception it knows; anything else still becomes an answer, not a dead thread.
  Response handle_guarded(Request request, App::Routing routing) {
    try {
      return app_.handle(std::move(request), std::move(routing));
    } catch (...) {
      log_error("request failed outside the pipeline");
      return error_response(500, "internal_error", "The request could not be completed because of an internal error.");
    }
  }

  // Hands a deferred answer from whichever thread completes it to the session's own executor, in call order.
  class Sink : public ResponseSink {
   public:
    explicit Sink(std::shared_ptr<HttpSession> session)
        : session_(std::move(session)), executor_(session_->stream_.get_executor()) {}

    void send(Response response) override {
      asio::post(executor_, [s = session_, response = std::move(response)]() mutable { s->deliver(std::move(response)); });
    }
    void start_stream(int status, Headers headers) override {
      asio::post(executor_, [s = session_, status, headers = std::move(headers)]() mutable {
        s->begin_stream(status, std::move(headers));
      });
    }
    bool write(std::string chunk) override {
      // Counted here, on the producer's thread, so a producer far ahead of the reader is stopped at once.
      auto& queued = session_->stream_queued_;
      if (queued.load() + chunk.size() > session_->shared_.stream_queue_limit) {
        asio::post(executor_, [s = session_] { s->drop_slow_reader(); });
        return false;
      }
      queued += chunk.size();
      asio::post(executor_, [s = session_, chunk = std::move(chunk)]() mutable { s->queue_chunk(std::move(chunk)); });
      return true;
    }
    void finish() override { asio::post(executor_, [s = session_] { s->end_stream(); }); }
    void abort() override { asio::post(executor_, [s = session_] { s->abandon_stream(); }); }

   private:
    std::shared_ptr<HttpSession> session_;  // held until the answer ends: the responder lets go of its sink then
    beast::tcp_stream::executor_type executor_;
  };

  // An asynchronous route: the handler starts the work and returns; the answer comes through the Sink. Meanwhile the
  // connection is busy (no idle close) and watched, so the peer leaving cancels the answer.
  void respond_later(Request request) {
    busy_ = true;
    deferred_ = true;
    stream_queued_ = 0;
    pending_ = app_.respond_later(std::move(request), std::move(routing_), std::make_shared<Sink>(shared_from_this()));
    watch_peer();
  }

  // A read that completes when the peer closes or resets the connection. What it reads is the start of a pipelined
  // next request, kept in the parser's buffer and parsed once the answer is over.
  void watch_peer() {
    if (closed_ || buffer_.size() >= kReadAheadLimit) return;
    watching_ = true;
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->on_peer_watch(ec, n);
    });
  }

  void on_peer_watch(beast::error_code ec, std::size_t n) {
    watching_ = false;
    buffer_.commit(n);
    if (!deferred_) return continue_after_answer();  // the answer ended; a close the read saw is read again there
    if (ec) return peer_gone();
    watch_peer();
  }

  void peer_gone() {
    pending_.peer_gone();  // the answer's on_cancel callbacks run here
    close_now();
  }

  void close_now() {
    closed_ = true;
    deferred_ = false;
    busy_ = false;
    chunks_.clear();
    beast::error_code ignored;
    stream_.socket().close(ignored);  // pending operations end with an error and release the session
  }

  void drop_slow_reader() {
    if (closed_) return;
    log_info("closed a reader that fell " + std::to_string(shared_.stream_queue_limit >> 10) +
             " KiB behind a streamed answer");
    close_now();
  }

  void deliver(Response response) {
    if (closed_) return;
    send(std::move(response));
  }

  // Status and headers first; the body follows chunk by chunk (HTTP/1.0 has no chunks: raw bytes, then the close).
  void begin_stream(int status, Headers headers) {
    if (closed_) return;
    touch();
    stream_head_ = {};
    stream_head_.result(static_cast<unsigned>(status));
    stream_head_.version(http10_ ? 10 : 11);
    for (const auto& [name, value] : headers.all())
      if (!beast::iequals(name, "Content-Length") && !beast::iequals(name, "Transfer-Encoding"))
        stream_head_.insert(name, value);
    if (http10_) keep_alive_ = false;
    stream_head_.keep_alive(keep_alive_);
    if (!http10_) stream_head_.chunked(true);
    stream_abandoned_ = false;
    stream_serializer_.emplace(stream_head_);
    stream_writing_ = true;
    bhttp::async_write_header(stream_, *stream_serializer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->on_stream_written(ec, 0);
    });
  }

  void queue_chunk(std::string chunk) {
    if (closed_) return;
    if (head_) {  // HEAD: the head only
      stream_queued_ -= chunk.size();
      return;
    }
    chunks_.push_back(std::move(chunk));
    if (!stream_writing_) write_next_chunk();
  }

  void end_stream() {
    if (closed_) return;
    stream_finishing_ = true;
    if (!stream_writing_) write_next_chunk();
  }

  // What was written still goes out; then the connection closes without the last chunk, so the peer can tell.
  void abandon_stream() {
    if (closed_) return;
    stream_abandoned_ = true;
    if (!stream_writing_) write_next_chunk();
  }

  void write_next_chunk() {
    touch();
    auto done = [self = shared_from_this()](std::size_t size) {
      return [self, size](beast::error_code ec, std::size_t) { self->on_stream_written(ec, size); };
    };
    if (!chunks_.empty()) {
      stream_writing_ = true;
      if (http10_) return asio::async_write(stream_, asio::buffer(chunks_.front()), done(chunks_.front().size()));
      return asio::async_write(stream_, bhttp::make_chunk(asio::buffer(chunks_.front())), done(chunks_.front().size()));
    }
    if (stream_abandoned_) return close_now();
    if (!stream_finishing_) return;
    stream_finishing_ = false;
    if (head_ || http10_) return end_of_stream_written({});
    stream_writing_ = true;
    asio::async_write(stream_, bhttp::make_chunk_last(), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->end_of_stream_written(ec);
    });
  }

  // size: the chunk just written, 0 for the head.
  void on_stream_written(beast::error_code ec, std::size_t size) {
    stream_writing_ = false;
    if (closed_) return;
    if (ec) {
      fail(ec, "write stream");
      return peer_gone();
    }
    if (size) {
      stream_queued_ -= size;
      chunks_.pop_front();
    }
    write_next_chunk();
  }

  void end_of_stream_written(beast::error_code ec) {
    stream_writing_ = false;
    if (closed_) return;
    if (ec) {
      fail(ec, "write stream end");
      return close_now();
    }
    stream_serializer_.reset();
    answer_done(keep_alive_);
  }

  void upgrade(bhttp::request<bhttp::string_body> raw) {
    Request request = to_plain(raw);
    auto decision = app_.accept_websocket(request);
    if (auto* refusal = std::get_if<Response>(&decision)) {
      keep_alive_ = false;
      return send(std::move(*refusal));
    }
    idle_timer_.cancel();  // the WebSocket keeps its own time-outs
    ChannelGuard guard(request.path, *std::get<WsChannel*>(decision));
    std::make_shared<WsSession>(stream_.release_socket(), std::move(guard), shared_.ws_queue_limit)->run(std::move(raw));
  }

  void send(Response response) {
    touch();
    // One response is in flight at a time, so the session's own message is reused.
    response_ = {};
    response_.result(static_cast<unsigned>(response.status));
    response_.version(11);
    for (const auto& [name, value] : response.headers.all())
      if (!beast::iequals(name, "Content-Length")) response_.insert(name, value);
    response_.keep_alive(keep_alive_);
    if (head_) {
      response_.content_length(response.body.size());
    } else {
      response_.body() = std::move(response.body);
      response_.prepare_payload();
    }
    bhttp::async_write(stream_, response_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->on_write(ec, self->response_.keep_alive());
    });
  }

  void on_write(beast::error_code ec, bool keep_alive) {
    if (ec) {
      close_now();  // also ends a pending watch on the peer
      return fail(ec, "write");
    }
    answer_done(keep_alive);
  }

  // The answer is out: read the next request, or close. A read watching the peer is cancelled first and goes on
  // from its completion, so two reads never overlap.
  void answer_done(bool keep_alive) {
    deferred_ = false;
    busy_ = false;
    after_answer_ = keep_alive ? After::read : After::drain;
    if (watching_) {
      beast::error_code ignored;
      stream_.socket().cancel(ignored);
      return;
    }
    continue_after_answer();
  }

  void continue_after_answer() {
    if (closed_) return;
    if (after_answer_ == After::drain) return drain_and_close();
    do_read();
  }

  void send_and_close(Response response) {
    keep_alive_ = false;
    head_ = false;
    send(std::move(response));
  }

  void reject_too_large() {
    send_and_close(error_response(413, "payload_too_large", "The request body is too large."));
  }

  // A lingering close: stop sending, then read and discard what the peer still sends, so that the answer is not
  // destroyed by a reset while a large body is in flight.
  void drain_and_close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    drained_ = 0;
    watch_idle(std::chrono::seconds(5));
    do_drain();
  }

  void do_drain() {
    drain_buffer_.resize(64 * 1024);
    stream_.async_read_some(asio::buffer(drain_buffer_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ > kDrainLimit) {
        beast::error_code ignored;
        self->stream_.socket().close(ignored);
        return;
      }
      self->do_drain();
    });
  }

  void do_close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  beast::tcp_stream stream_;
  asio::steady_timer idle_timer_;
  const Shared& shared_;
  const App& app_;
  std::chrono::steady_clock::duration idle_limit_{};
  std::chrono::steady_clock::time_point last_activity_;
  bool busy_ = false;  // a worker is handling the request
  App::Routing routing_;  // of the request being read, looked up once its header is in
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  bhttp::response<bhttp::string_body> response_;
  std::vector<char> drain_buffer_;
  std::size_t drained_ = 0;
  bool keep_alive_ = true;
  bool head_ = false;
  bool http10_ = false;

  // A deferred answer (asynchronous route); all but stream_queued_ are touched only on the session's executor.
  enum class After { read, drain };
  Responder::Link pending_;
  bool deferred_ = false;   // an answer is pending or being written
  bool watching_ = false;   // a read watching the peer is in flight
  bool closed_ = false;     // the socket was closed under a deferred answer
  After after_answer_ = After::read;
  bhttp::response<bhttp::empty_body> stream_head_;
  std::optional<bhttp::response_serializer<bhttp::empty_body>> stream_serializer_;
  std::deque<std::string> chunks_;
  std::atomic<std::size_t> stream_queued_{0};  // also read and raised by the producer's thread
  bool stream_writing_ = false;
  bool stream_finishing_ = false;
  bool stream_abandoned_ = false;
};

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(asio::io_context& ioc, tcp::endpoint endpoint, const Shared& shared)
      : ioc_(ioc), acceptor_(asio::make_strand(ioc)), shared_(shared) {
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(asio::socket_base::max_listen_connections);
  }

  uint16_t port() const { return acceptor_.local_endpoint().port(); }
  void run() { do_accept(); }
  void stop() {
    asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
      beast::error_code ec;
      self->acceptor_.close(ec);
    });
  }

 private:
  void do_accept() {
    acceptor_.async_accept(asio::make_strand(ioc_), beast::bind_front_handler(&Listener::on_accept, shared_from_this()));
  }

  void on_accept(beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      fail(ec, "accept");
    } else {
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<HttpSession>(std::move(socket), shared_)->run();
    }
    do_accept();
  }

  asio::io_context& ioc_;
  tcp::acceptor acceptor_;
  const Shared& shared_;
};

}  // namespace

void keep_running(const std::function<void()>& run, std::string_view thread_name) {
  while (true) {
    try {
      run();
      return;
    } catch (const std::exception& error) {
      log_error(std::string(thread_name) + ": a handler failed and was skipped: " + error.what());
    } catch (...) {
      log_error(std::string(thread_name) + ": a handler failed and was skipped");
    }
  }
}

struct Server::Impl {
  Impl(App& app, ServerOptions options)
      : app(app), options(options), ioc(options.network_threads), workers(options.worker_threads),
        shared{app, workers, options.idle_timeout, options.ws_queue_limit, options.stream_queue_limit,
               options.render_pool} {}
  App& app;
  ServerOptions options;
  asio::io_context ioc;
  asio::thread_pool workers;
  Shared shared;
  std::shared_ptr<Listener> listener;
  std::vector<std::thread> threads;
  bool stopped = false;
};

Server::Server(App& app, ServerOptions options) : impl_(std::make_unique<Impl>(app, options)) {}

Server::~Server() { stop(); }

void Server::start() {
  auto address = asio::ip::make_address(resolve_loopback_host(impl_->options.host));
  try {
    impl_->listener = std::make_shared<Listener>(impl_->ioc, tcp::endpoint(address, impl_->options.port), impl_->shared);
  } catch (const boost::system::system_error& error) {
    throw std::runtime_error("cannot listen on " + impl_->options.host + ":" + std::to_string(impl_->options.port) +
                             ": " + error.code().message());
  }
  impl_->app.set_listen_port(impl_->listener->port());
  impl_->app.set_listen_host(impl_->options.host);
  impl_->listener->run();
  for (int i = 0; i < std::max(1, impl_->options.network_threads); ++i)
    impl_->threads.emplace_back([this] { keep_running([this] { impl_->ioc.run(); }, "network thread"); });
}

uint16_t Server::port() const { return impl_->listener ? impl_->listener->port() : 0; }

void Server::stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  if (impl_->listener) impl_->listener->stop();
  impl_->ioc.stop();
  for (auto& thread : impl_->threads)
    if (thread.joinable()) thread.join();
  impl_->workers.join();
}

void Server::post_work(std::function<void()> job) {
  asio::post(impl_->workers, [job = std::move(job)] {
    try {
      job();
    } catch (const std::exception& error) {
      log_error(std::string("worker job failed: ") + error.what());
    } catch (...) {
      log_error("worker job failed");
    }
  });
}

void Server::wait() {
  for (auto& thread : impl_->threads)
    if (thread.joinable()) thread.join();
}

}  // namespace tully::http
