// The route table: every endpoint declared once with its documentation; drives routing, the access check and the
// API reference.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "http/message.hpp"
#include "http/responder.hpp"

namespace tully::http {

using Handler = std::function<Response(const Request&)>;
// Answers later: starts the work and returns at once; the work completes the responder from any thread. The request
// lives only until the handler returns, so copy what the answer needs.
using AsyncHandler = std::function<void(const Request&, Responder)>;

struct ParamDoc {
  std::string name;
  std::string in = "query";  // "query" or "header"; path parameters come from the pattern
  std::string description;
  std::string example;
  bool required = false;
};

inline constexpr std::size_t kDefaultBodyLimit = 1 << 20;

struct Route {
  std::string method;   // GET, POST, PUT, PATCH, DELETE
  std::string pattern;  // "/api/jobs/{id}"
  std::string tag;      // the route group, e.g. "jobs"
  std::string summary;
  std::string description;
  std::vector<ParamDoc> params;
  Json request_example;   // null when the route takes no body
  Json response_example;  // null when not documented
  Json request_schema;    // JSON Schema of the body; null: "an object" (or array) from the example
  Json response_schema;   // JSON Schema of the answer; null when not documented
  bool requires_key = true;
  bool accepts_text = false;     // a non-JSON body (text/plain) is allowed
  // Media types taken as raw bodies besides JSON ("image/png"); any other type is a 415 naming `media_types_label`
  // ("a PNG, JPEG or WebP image"). The handler reads request.body and the Content-Type itself.
  std::vector<std::string> media_types;
  std::string media_types_label;
  bool blocking = false;         // does outbound I/O: run on the worker pool, not on a network thread
  bool render = false;           // lays out or writes documents: run on the render pool, apart from outbound calls
  std::size_t max_body = kDefaultBodyLimit;
  // Error bodies carry the readable message in `details` as a string (for callers that show only `details`); the
  // structured details other routes send move to `context`. Not for asynchronous routes.
  bool message_in_details = false;
  Handler handler;
  // Instead of handler, for answers that wait on something (an AI reply, a run): holds no thread while pending, may
  // stream. Runs on a network thread, so it must not block; its body is at most kDefaultBodyLimit.
  AsyncHandler async_handler;
};

struct RouteMatch {
  const Route* route = nullptr;
  std::map<std::string, std::string> params;
};

enum class MatchError { not_found, method_not_allowed, bad_parameter };

class Router {
 public:
  void add(Route route);
  const std::vector<Route>& routes() const { return routes_; }

  // Finds the route for a method and a raw path. Literal segments win over parameters, position by position, so
  // "/api/jobs/saved" is matched before "/api/jobs/{id}". HEAD finds the GET route.
  struct Result {
    std::optional<RouteMatch> match;
    MatchError error = MatchError::not_found;
    std::string allowed;  // for method_not_allowed: "GET, PUT"
  };
  Result match(std::string_view method, std::string_view path) const;

 private:
  struct Compiled {
    std::vector<std::string> segments;  // literal text, or "{name}"
    std::vector<bool> is_param;
  };
  std::vector<Route> routes_;
  std::vector<Compiled> compiled_;
};

// A decoded path parameter is refused when it could address something other than one entity:
// empty, "." or "..", or containing '/', '\' or control characters.
bool is_safe_path_parameter(std::string_view value);

}  // namespace tully::http
