// The network layer: listener, HTTP sessions with keep-alive, hand-off to WebSocket sessions. The only place that
// sees the server library; everything else works on http::Request/Response.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "http/app.hpp"

namespace tully::http {

struct ServerOptions {
  std::string host = "127.0.0.1";  // an IP literal or a name; it must resolve to loopback addresses only
  uint16_t port = 3000;  // 0 asks the system for a free port
  int network_threads = 2;
  int worker_threads = 4;  // for routes marked blocking (outbound calls)
  // Runs a job for a route marked render on the render pool; false when its queue is full. Unset: such routes run
  // on the worker pool.
  std::function<bool(std::function<void()>)> render_pool;
  std::chrono::milliseconds idle_timeout = std::chrono::seconds(60);  // a connection doing nothing this long is closed
  // Bytes a WebSocket may have queued for its reader; a reader further behind is closed with 1008. Room for a long
  // run's replay, which is queued at once.
  std::size_t ws_queue_limit = 16u << 20;
  // Bytes a streamed answer may have queued for its reader; a reader further behind is dropped and the producer's
  // write() returns false.
  std::size_t stream_queue_limit = 4u << 20;
};

// Calls run() until it returns normally. An exception escaping it (a handler that threw past every guard) is logged
// and run() is called again, so the thread serving the connections outlives any one handler.
void keep_running(const std::function<void()>& run, std::string_view thread_name);

class Server {
 public:
  Server(App& app, ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and starts serving on background threads; throws std::runtime_error when the address is taken or HOST
  // does not resolve to loopback addresses only.
  void start();
  uint16_t port() const;
  void stop();  // closes the listener and joins the threads
  // Runs `job` on the worker pool: for the part of an asynchronous route's work that must not hold a network
  // thread (database reads before an AI call). A job that throws is logged and skipped.
  void post_work(std::function<void()> job);
  void wait();  // blocks until stop()

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tully::http
