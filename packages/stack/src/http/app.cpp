/*
 * Runs each parsed request through one pipeline. screen() refuses a foreign Host or a disallowed
 * Origin and answers OPTIONS before any route is looked at. prepare() then turns the routing
 * result into a route, checking the access key, the query and the body on the way. The handler's
 * response, or its exception turned by failure_response(), is what comes back. handle() returns
 * that answer at once; respond_later() gives the handler a Responder over a sink instead, and
 * hooks_for() gives a later answer the same error shape, HEAD length, CORS grant and log line.
 * route() reads only the method and target, so its result can be had before the body arrives.
 */
#include "http/app.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "http/json_reader.hpp"
#include "http/openai_errors.hpp"
#include "http/url.hpp"
#include "util/log.hpp"
#include "util/refusal.hpp"
#include "util/text.hpp"

namespace tully::http {
namespace {

// Drops any parameters after ';' and trailing spaces, then lowercases. "Application/Problem+JSON;
// charset=utf-8" becomes "application/problem+json", which passes by the +json suffix rule.
bool is_json_type(std::string_view content_type) {
  auto semi = content_type.find(';');
  auto type = content_type.substr(0, semi);
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  std::string lowered = to_lower_ascii(type);
  return lowered == "application/json" || (lowered.starts_with("application/") && lowered.ends_with("+json"));
}

// Normalises the type the same way as is_json_type, then needs an exact match, so the route's list
// entries must already be lower case.
bool is_one_of_types(std::string_view content_type, const std::vector<std::string>& types) {
  auto type = content_type.substr(0, content_type.find(';'));
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  const std::string lowered = to_lower_ascii(type);
  return std::find(types.begin(), types.end(), lowered) != types.end();
}

// Builds the list for the 415 message: {"text/csv", "text/plain"} gives "text/csv, text/plain".
std::string join_types(const std::vector<std::string>& types) {
  std::string out;
  for (const auto& type : types) out += (out.empty() ? "" : ", ") + type;
  return out;
}

Response from_error(const ApiError& error) { return error_response(error.status, error.code, error.what(), error.details); }

// A 405 carries the methods the path does accept.
struct MethodNotAllowed : ApiError {
  MethodNotAllowed(const std::string& method, std::string allowed)
      : ApiError(405, "method_not_allowed", "This path does not accept " + method + "."), allowed(std::move(allowed)) {}
  std::string allowed;
};

}  // namespace

// Keeps both halves as split_target gives them; the query is decoded later, by parse_query in
// prepare().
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

// Only the path half of the target is matched. A render route never goes to the worker pool, even
// when it is blocking. With no match, the body limit stays at the default and every flag stays
// false.
App::Routing App::route(std::string_view method, std::string_view target) const {
  Routing routing{router_.match(method, split_target(target).first)};
  if (const Route* route = routing.found.match ? routing.found.match->route : nullptr) {
    routing.body_limit = route->max_body;
    routing.on_render = route->render;
    routing.on_worker = !route->render && (route->blocking || route->max_body > kDefaultBodyLimit);
    routing.deferred = static_cast<bool>(route->async_handler);
  }
  return routing;
}

Response App::handle(Request request) const {
  auto routing = route(request.method, request.path);
  return handle(std::move(request), std::move(routing));
}

// An answer from screen() skips routing and the CORS grant, but it still gets the OpenAI error
// shape and the log line.
Response App::handle(Request request, Routing routing) const {
  auto started = std::chrono::steady_clock::now();
  Response response;
  if (auto early = screen(request)) {
    response = std::move(*early);
  } else {
    try {
      const Route& route = prepare(request, routing);
      // Only deferred routes lack a plain handler; they must come through respond_later().
      if (!route.handler) throw std::logic_error("an asynchronous route was handled as an ordinary one");
      response = route.handler(request);
      if (request.method == "HEAD") response.headers.set("Content-Length", std::to_string(response.body.size()));
    } catch (...) {
      response = failure_response(request);
    }
    // This applies to error answers too, since it runs after the catch.
    if (routing.found.match && routing.found.match->route->message_in_details) put_message_in_details(response);
    cors_.grant(request, response);
  }
  if (is_openai_path(request.path)) to_openai_error(response);
  if (log_requests_) {
    double millis = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    log(request, response.status, millis, "");
  }
  return response;
}

// Timing starts before screen(), so the logged duration covers the whole pipeline.
Responder::Link App::respond_later(Request request, Routing routing, std::shared_ptr<ResponseSink> sink) const {
  auto started = std::chrono::steady_clock::now();
  if (auto early = screen(request)) {
    if (log_requests_) {
      double millis = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
      log(request, early->status, millis, "");
    }
    if (is_openai_path(request.path)) to_openai_error(*early);
    // A refused request gets no Responder, so the returned link is empty.
    sink->send(std::move(*early));
    return {};
  }
  // This copy outlives the handler's, so an exception is still answered here, not as a dropped responder.
  auto responder = Responder::make(std::move(sink), hooks_for(request, started));
  try {
    const Route& route = prepare(request, routing);
    if (route.async_handler) {
      // The handler keeps its own copy of the responder and may complete it after this returns.
      route.async_handler(request, responder);
    } else {
      responder.complete(route.handler(request));
    }
  } catch (...) {
    auto failure = failure_response(request);
    // complete() returns false when an answer was already sent; the failure is then only logged,
    // since the peer has its response.
    if (!responder.complete(std::move(failure))) log_error("a handler failed after answering " + request.path);
  }
  return responder.link();
}

// Refused before anything else runs, whatever the route and the auth mode.
std::optional<Response> App::screen(const Request& request) const {
  // Order matters: the Host is checked first, then the Origin, so a preflight from a refused
  // origin gets the refusal rather than a preflight answer. A request without an Origin header
  // passes this check.
  if (!is_allowed_host(request.headers.value("Host"), port_, listen_host_)) {
    // A foreign Host means a page on another site reached us by DNS rebinding.
    return error_response(403, "host_not_allowed", "Requests must address this computer's loopback interface.");
  }
  auto origin = request.headers.get("Origin");
  if (origin && !cors_.allows(*origin)) {
    // A page of another site can send a simple request (a form POST, a fetch without preflight) and only be denied
    // the answer; refused here, no handler ever runs for it.
    return cors_.refusal();
  }
  // OPTIONS is answered here for every path and never reaches a route.
  if (request.method == "OPTIONS") return cors_.preflight(request);
  return std::nullopt;
}

// The one place an exception becomes a status and an error body; called from inside a catch block.
Response App::failure_response(const Request& request) const {
  try {
    throw;
  } catch (const MethodNotAllowed& error) {
    auto response = from_error(error);
    response.headers.set("Allow", error.allowed);
    return response;
  } catch (const ApiError& error) {
    return from_error(error);
  } catch (const Refusal& refusal) {
    return error_response(http_status_of(refusal.kind), refusal.code, refusal.what(), refusal.details);
  } catch (const std::exception& error) {
    log_error("unhandled error in " + request.method + " " + request.path + ": " + error.what());
  } catch (...) {
    log_error("unhandled error in " + request.method + " " + request.path);
  }
  return error_response(500, "internal_error", "The request could not be completed because of an internal error.");
}

// What a later answer needs of its request: the grant, HEAD's length, the log line with the whole duration.
ResponseHooks App::hooks_for(const Request& request, std::chrono::steady_clock::time_point started) const {
  // The request belongs to respond_later() and ends with it, while the answer may come later. So
  // method, path and headers are copied into a shared Request that the hooks keep; the body and
  // query are not copied. The lambdas capture this, so the App must outlive every pending answer.
  auto meta = std::make_shared<Request>();
  meta->method = request.method;
  meta->path = request.path;
  meta->headers = request.headers;
  ResponseHooks hooks;
  hooks.decorate = [this, meta](Response& response) {
    if (is_openai_path(meta->path)) to_openai_error(response);
    if (meta->method == "HEAD") response.headers.set("Content-Length", std::to_string(response.body.size()));
    cors_.grant(*meta, response);
  };
  // With logging off, ended stays empty.
  if (log_requests_) {
    hooks.ended = [this, meta, started](int status, std::string_view outcome) {
      double millis = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
      log(*meta, status, millis, outcome);
    };
  }
  return hooks;
}

// Routing, the access key, the query and the body: everything a handler may rely on.
const Route& App::prepare(Request& request, Routing& routing) const {
  auto& found = routing.found;
  if (!found.match) {
    switch (found.error) {
      case MatchError::method_not_allowed:
        throw MethodNotAllowed(request.method, found.allowed);
      case MatchError::bad_parameter:
        throw ApiError(400, "bad_request", "A path parameter is not a valid identifier.");
      case MatchError::not_found:
        break;
    }
    throw ApiError(404, "not_found", "No API endpoint at " + request.method + " " + request.path + ".");
  }
  const Route& route = *found.match->route;
  // The params are moved out of routing, so one Routing serves one prepare() only.
  request.params = std::move(found.match->params);

  // The key is needed only when both the route and the gate ask for it.
  if (route.requires_key && gate_.required()) {
    std::string authorization = request.headers.value("Authorization");
    auto key = bearer_token(authorization);
    if (key.empty() || !gate_.valid(key)) throw ApiError(401, "unauthorized", "Missing or invalid access key.");
  }

  auto query = parse_query(request.query_string);
  if (!query) throw ApiError(400, "bad_request", "The query string has a malformed percent escape.");
  request.query = std::move(*query);

  // The size limit is checked before any parsing. An empty body skips the checks below, and
  // request.json stays null.
  if (request.body.size() > route.max_body) throw ApiError(413, "payload_too_large", "The request body is too large.");
  if (!request.body.empty()) {
    // A JSON Content-Type is parsed whatever the route. Otherwise the Content-Type must be one of
    // the route's media types if it has any. Otherwise the body must be text the route accepts.
    // For example, a text/csv body sent to a route whose list is {"text/csv"} passes unparsed,
    // with request.json null.
    if (is_json_type(request.headers.value("Content-Type"))) {
      auto parsed = read_json(request.body);
      if (auto* error = std::get_if<JsonReadError>(&parsed))
        throw ApiError(400, "malformed_json", "The request body is not valid JSON: " + error->message + ".");
      request.json = std::move(std::get<Json>(parsed));
    } else if (!route.media_types.empty()) {
      if (!is_one_of_types(request.headers.value("Content-Type"), route.media_types))
        throw ApiError(415, "unsupported_media_type",
                       "The request body must be JSON or " + route.media_types_label + " (Content-Type: " +
                           join_types(route.media_types) + ").");
    } else if (!route.accepts_text) {
      throw ApiError(415, "unsupported_media_type", "The request body must be JSON (Content-Type: application/json).");
    }
  }
  return route;
}

// Unlike screen(), this requires an Origin header. The channel is looked up by the exact path.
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

void App::log(const Request& request, int status, double millis, std::string_view outcome) const {
  // Path only: the query and the body may hold personal text, the headers the access key.
  char figures[48];
  // For example, status 200 and 12.34 ms give " 200 12.3ms".
  int length = std::snprintf(figures, sizeof figures, " %d %.1fms", status, millis);
  std::string line;
  line.reserve(request.method.size() + 520 + sizeof figures + outcome.size());
  // The path is cut at 512 characters. A negative snprintf result is clamped to 0, so nothing is
  // appended.
  line.append(request.method).append(" ").append(request.path, 0, 512).append(figures, std::max(length, 0));
  if (!outcome.empty()) line.append(" ").append(outcome);  // e.g. "cancelled": the answer did not end normally
  log_info(line);
}

}  // namespace tully::http
