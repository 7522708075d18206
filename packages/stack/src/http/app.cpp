#include "http/app.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "http/json_reader.hpp"
#include "http/url.hpp"
#include "util/log.hpp"
#include "util/refusal.hpp"
#include "util/text.hpp"

namespace tully::http {
namespace {

bool is_json_type(std::string_view content_type) {
  auto semi = content_type.find(';');
  auto type = content_type.substr(0, semi);
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  std::string lowered = to_lower_ascii(type);
  return lowered == "application/json" || (lowered.starts_with("application/") && lowered.ends_with("+json"));
}

Response from_error(const ApiError& error) { return error_response(error.status, error.code, error.what(), error.details); }

}  // namespace

void set_target(Request& request, std::string_view target) {
  auto [path, query] = split_target(target);
  request.path = std::string(path);
  request.query_string = std::string(query);
}

App::App(Router router, AppOptions options, AccessGate gate)
    : router_(std::move(router)), cors_(std::move(options.origins)), gate_(std::move(gate)),
      log_requests_(options.log_requests) {}

void App::add_channel(std::string path, std::shared_ptr<WsChannel> channel) {
  channels_[std::move(path)] = std::move(channel);
}

App::Routing App::route(std::string_view method, std::string_view target) const {
  Routing routing{router_.match(method, split_target(target).first)};
  if (const Route* route = routing.found.match ? routing.found.match->route : nullptr) {
    routing.body_limit = route->max_body;
    routing.on_worker = route->blocking || route->max_body > kDefaultBodyLimit;
  }
  return routing;
}

Response App::handle(Request request) const {
  auto routing = route(request.method, request.path);
  return handle(std::move(request), std::move(routing));
}

Response App::handle(Request request, Routing routing) const {
  auto started = std::chrono::steady_clock::now();
  Response response;
  auto origin = request.headers.get("Origin");
  if (!is_allowed_host(request.headers.value("Host"), port_, listen_host_)) {
    // Refused before anything else: a foreign Host means a page on another site reached us by DNS rebinding.
    response = error_response(403, "host_not_allowed", "Requests must address this computer's loopback interface.");
  } else if (origin && !cors_.allows(*origin)) {
    // A page of another site can send a simple request (a form POST, a fetch without preflight) and only be denied
    // the answer; refused here, no handler ever runs for it, whatever the auth mode.
    response = cors_.refusal();
  } else if (request.method == "OPTIONS") {
    response = cors_.preflight(request);
  } else {
    try {
      response = dispatch(request, routing);
    } catch (const ApiError& error) {
      response = from_error(error);
    } catch (const Refusal& refusal) {
      // The one place a domain refusal becomes a status and an error body.
      response = error_response(http_status_of(refusal.kind), refusal.code, refusal.what(), refusal.details);
    } catch (const std::exception& error) {
      log_error("unhandled error in " + request.method + " " + request.path + ": " + error.what());
      response = error_response(500, "internal_error", "The request could not be completed because of an internal error.");
    }
    cors_.grant(request, response);
  }
  if (log_requests_) {
    double millis = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    log(request, response.status, millis);
  }
  return response;
}

Response App::dispatch(Request& request, Routing& routing) const {
  auto& found = routing.found;
  if (!found.match) {
    switch (found.error) {
      case MatchError::method_not_allowed: {
        auto response = error_response(405, "method_not_allowed", "This path does not accept " + request.method + ".");
        response.headers.set("Allow", found.allowed);
        return response;
      }
      case MatchError::bad_parameter:
        throw ApiError(400, "bad_request", "A path parameter is not a valid identifier.");
      case MatchError::not_found:
        break;
    }
    throw ApiError(404, "not_found", "No API endpoint at " + request.method + " " + request.path + ".");
  }
  const Route& route = *found.match->route;
  request.params = std::move(found.match->params);

  if (route.requires_key && gate_.required()) {
    std::string authorization = request.headers.value("Authorization");
    auto key = bearer_token(authorization);
    if (key.empty() || !gate_.valid(key)) throw ApiError(401, "unauthorized", "Missing or invalid access key.");
  }

  auto query = parse_query(request.query_string);
  if (!query) throw ApiError(400, "bad_request", "The query string has a malformed percent escape.");
  request.query = std::move(*query);

  if (request.body.size() > route.max_body) throw ApiError(413, "payload_too_large", "The request body is too large.");
  if (!request.body.empty()) {
    if (is_json_type(request.headers.value("Content-Type"))) {
      auto parsed = read_json(request.body);
      if (auto* error = std::get_if<JsonReadError>(&parsed))
        throw ApiError(400, "malformed_json", "The request body is not valid JSON: " + error->message + ".");
      request.json = std::move(std::get<Json>(parsed));
    } else if (!route.accepts_text) {
      throw ApiError(415, "unsupported_media_type", "The request body must be JSON (Content-Type: application/json).");
    }
  }

  Response response = route.handler(request);
  if (request.method == "HEAD") response.headers.set("Content-Length", std::to_string(response.body.size()));
  return response;
}

std::variant<WsChannel*, Response> App::accept_websocket(const Request& request) const {
  if (!is_allowed_host(request.headers.value("Host"), port_, listen_host_))
    return error_response(403, "host_not_allowed", "Requests must address this computer's loopback interface.");
  // Browsers cannot send the access key on a WebSocket; the Origin is what a foreign page cannot forge.
  auto origin = request.headers.get("Origin");
  if (!origin || !cors_.allows(*origin))
    return error_response(403, "origin_not_allowed", "This origin may not open a WebSocket.");
  auto it = channels_.find(request.path);
  if (it == channels_.end()) return error_response(404, "not_found", "No WebSocket channel at " + request.path + ".");
  return it->second.get();
}

void App::log(const Request& request, int status, double millis) const {
  // Path only: the query and the body may hold personal text, the headers the access key.
  char outcome[48];
  int length = std::snprintf(outcome, sizeof outcome, " %d %.1fms", status, millis);
  std::string line;
  line.reserve(request.method.size() + 520 + sizeof outcome);
  line.append(request.method).append(" ").append(request.path, 0, 512).append(outcome, std::max(length, 0));
  log_info(line);
}

}  // namespace tully::http
