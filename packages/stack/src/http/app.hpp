// The request pipeline in plain types: Host check, Origin check, CORS, routing, access key, body checks, handler,
// error shape, request log. The network layer hands every parsed request here.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "http/middleware.hpp"
#include "http/router.hpp"
#include "http/ws_hub.hpp"

namespace tully::http {

struct AppOptions {
  std::vector<std::string> origins;
  bool log_requests = true;
};

class App {
 public:
  App(Router router, AppOptions options, AccessGate gate);

  void set_listen_port(uint16_t port) { port_ = port; }
  uint16_t listen_port() const { return port_; }
  // The configured listen name (e.g. HOST=localhost), also admitted in the Host header; it resolves to loopback.
  void set_listen_host(std::string host) { listen_host_ = std::move(host); }
  const Router& router() const { return router_; }
  void add_channel(std::string path, std::shared_ptr<WsChannel> channel);

  // The route a request reaches, looked up once when its header is in and carried to handle(), with the decisions
  // the network layer needs before the body is read.
  struct Routing {
    Router::Result found;
    std::size_t body_limit = kDefaultBodyLimit;
    // Handled on the worker pool: outbound calls, or a body above the default limit (parsing tens of megabytes
    // would hold a network thread).
    bool on_worker = false;
    // Handled on the render pool (documents are laid out and written there).
    bool on_render = false;
    // An asynchronous route: answered through respond_later(), whenever its work completes.
    bool deferred = false;
  };
  Routing route(std::string_view method, std::string_view target) const;

  // request.path/query_string/method/headers/body filled by the network layer; routing from route() for the same
  // method and target.
  Response handle(Request request, Routing routing) const;
  Response handle(Request request) const;  // looks the route up itself

  // The same pipeline for an answer that may come later (any route; the network layer uses it for deferred ones).
  // Everything up to the handler runs here, then the handler gets a Responder over sink; a refusal or a handler's
  // exception is answered through sink too. The link tells the answer when the peer leaves.
  Responder::Link respond_later(Request request, Routing routing, std::shared_ptr<ResponseSink> sink) const;

  // For an upgrade request: the channel to hand the socket to, or the refusal to send instead.
  std::variant<WsChannel*, Response> accept_websocket(const Request& request) const;

 private:
  std::optional<Response> screen(const Request& request) const;
  const Route& prepare(Request& request, Routing& routing) const;
  Response failure_response(const Request& request) const;
  ResponseHooks hooks_for(const Request& request, std::chrono::steady_clock::time_point started) const;
  void log(const Request& request, int status, double millis, std::string_view outcome) const;

  Router router_;
  Cors cors_;
  AccessGate gate_;
  bool log_requests_;
  uint16_t port_ = 0;
  std::string listen_host_;
  std::map<std::string, std::shared_ptr<WsChannel>, std::less<>> channels_;
};

// Builds a plain request from a raw target ("/path?query").
void set_target(Request& request, std::string_view target);

}  // namespace tully::http
