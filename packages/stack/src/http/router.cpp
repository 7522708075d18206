/*
 * Matches request paths against routes registered with add, which validates each route and
 * precompiles its pattern into literal and parameter segments. routes_ and compiled_ stay
 * index-aligned because add appends to both. match decodes the path once, collects other methods
 * for a 405, keeps the most literal fit and only then vets its parameter values.
 */
#include "http/router.hpp"

#include <stdexcept>

#include "http/url.hpp"

namespace tully::http {
namespace {

// "/a/b" gives a and b, "/" gives one empty segment, and "/a/" ends with an empty one, so a
// trailing slash changes the count. A path without a leading '/' gives none.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> segments;
  if (path.empty() || path.front() != '/') return segments;
  path.remove_prefix(1);
  while (true) {
    size_t slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

}  // namespace

bool is_safe_path_parameter(std::string_view value) {
  if (value.empty() || value == "." || value == "..") return false;
  for (unsigned char c : value)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  return true;
}

void Router::add(Route route) {
  Compiled compiled;
  for (auto segment : split_path(route.pattern)) {
    // Only a braced segment with a non-empty name is a parameter; "{}" stays literal.
    bool param = segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
    compiled.segments.emplace_back(param ? segment.substr(1, segment.size() - 2) : segment);
    compiled.is_param.push_back(param);
  }
  if (compiled.segments.empty()) throw std::invalid_argument("route pattern must start with '/': " + route.pattern);
  if (route.render && (route.blocking || route.async_handler))
    throw std::invalid_argument("a render route runs on the render pool only: " + route.pattern);
  // An asynchronous route uses only async_handler, never blocks and takes at most the default body
  // size.
  if (route.async_handler && (route.handler || route.blocking || route.max_body > kDefaultBodyLimit))
    throw std::invalid_argument("an asynchronous route has no other handler, is not blocking and takes bodies of at "
                                "most the default limit: " + route.pattern);
  if (route.async_handler && route.message_in_details)
    throw std::invalid_argument("an asynchronous route keeps the usual error shape: " + route.pattern);
  routes_.push_back(std::move(route));
  compiled_.push_back(std::move(compiled));
}

Router::Result Router::match(std::string_view method, std::string_view path) const {
  Result result;
  auto segments = split_path(path);
  if (segments.empty()) return result;

  // Decode once; a malformed escape can match only literal-free positions, so treat it as not found.
  std::vector<std::optional<std::string>> decoded;
  decoded.reserve(segments.size());
  for (auto segment : segments) decoded.push_back(percent_decode(segment));

  std::string_view wanted = method == "HEAD" ? std::string_view("GET") : method;
  const Route* best = nullptr;
  const Compiled* best_compiled = nullptr;
  std::string allowed;
  for (size_t i = 0; i < routes_.size(); ++i) {
    const Compiled& compiled = compiled_[i];
    if (compiled.segments.size() != segments.size()) continue;
    bool fits = true;
    for (size_t s = 0; s < segments.size() && fits; ++s) {
      // An undecodable segment fits nothing, not even a parameter position.
      if (!decoded[s]) fits = false;
      else if (!compiled.is_param[s]) fits = *decoded[s] == compiled.segments[s];
    }
    if (!fits) continue;
    // A shape that fits under another method goes into the Allow list; a method already listed is
    // not added again.
    if (routes_[i].method != wanted) {
      if (allowed.find(routes_[i].method) == std::string::npos)
        allowed += (allowed.empty() ? "" : ", ") + routes_[i].method;
      continue;
    }
    // Prefer the route whose first parameter comes latest (literal beats parameter at the first difference).
    if (best) {
      bool better = false;
      // The first position where literal and parameter differ decides, and a tie keeps the route
      // added earlier. For example, "/api/jobs/saved" beats "/api/jobs/{id}" at position 2.
      for (size_t s = 0; s < segments.size(); ++s) {
        if (compiled.is_param[s] != best_compiled->is_param[s]) {
          better = !compiled.is_param[s];
          break;
        }
      }
      if (!better) continue;
    }
    best = &routes_[i];
    best_compiled = &compiled;
  }

  if (!best) {
    if (!allowed.empty()) {
      result.error = MatchError::method_not_allowed;
      result.allowed = allowed;
    }
    return result;
  }
  RouteMatch match{best, {}};
  for (size_t s = 0; s < segments.size(); ++s) {
    if (!best_compiled->is_param[s]) continue;
    // Values are vetted only after a route wins, so an unsafe value gives bad_parameter rather
    // than trying another route.
    if (!is_safe_path_parameter(*decoded[s])) {
      result.error = MatchError::bad_parameter;
      return result;
    }
    match.params[best_compiled->segments[s]] = *decoded[s];
  }
  result.match = std::move(match);
  return result;
}

}  // namespace tully::http
