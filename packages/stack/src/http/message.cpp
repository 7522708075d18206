/*
 * Implements the header and query lookups, the JSON response builders, and the helpers that throw
 * ApiError for the pipeline to shape into {error, message, details}.
 */
#include "http/message.hpp"

#include "util/text.hpp"

#include <algorithm>
#include <cctype>

namespace tully::http {
namespace {

bool iequals(std::string_view a, std::string_view b) { return iequals_ascii(a, b); }

}  // namespace

// Scans linearly and returns the first entry in stored order whose name matches in any case.
std::optional<std::string> Headers::get(std::string_view name) const {
  for (const auto& [key, value] : entries_)
    if (iequals(key, name)) return value;
  return std::nullopt;
}

// Removes every entry with this name in any case, then appends the new one, so the header moves to
// the end. add() keeps duplicates instead.
void Headers::set(std::string name, std::string value) {
  std::erase_if(entries_, [&](const auto& entry) { return iequals(entry.first, name); });
  entries_.emplace_back(std::move(name), std::move(value));
}

void Headers::add(std::string name, std::string value) { entries_.emplace_back(std::move(name), std::move(value)); }

// Query names compare case-sensitively, and the first occurrence wins.
std::optional<std::string> QueryParams::get(std::string_view name) const {
  for (const auto& [key, value] : entries_)
    if (key == name) return value;
  return std::nullopt;
}

std::vector<std::string> QueryParams::all(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : entries_)
    if (key == name) values.push_back(value);
  return values;
}

const std::string& Request::param(const std::string& name) const {
  static const std::string empty;
  auto it = params.find(name);
  // A missing parameter gives a reference to a static empty string, which lives as long as the
  // program.
  return it == params.end() ? empty : it->second;
}

Response json_response(const Json& body, int status) {
  Response response;
  response.status = status;
  response.headers.set("Content-Type", "application/json; charset=utf-8");
  // Replace, not throw: stored texts are valid UTF-8, but a response must never fail to serialise.
  response.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  return response;
}

Response error_response(int status, std::string_view code, std::string_view message, const Json& details) {
  Json body = {{"error", code}, {"message", message}};
  // Null details are left out, so the default body holds only error and message.
  if (!details.is_null()) body["details"] = details;
  return json_response(body, status);
}

void fail_bad_request(std::string message, Json details) {
  throw ApiError(400, "bad_request", std::move(message), std::move(details));
}
void fail_invalid(std::string message, Json details) {
  throw ApiError(422, "invalid_field", std::move(message), std::move(details));
}
void fail_not_found(std::string message) { throw ApiError(404, "not_found", std::move(message)); }
void fail_conflict(std::string message) { throw ApiError(409, "conflict", std::move(message)); }

const Json& body_object(const Request& request) {
  static const Json empty = Json::object();
  // A null json with a non-empty body means the body was accepted but was not JSON, such as text,
  // so it is a 400. A JSON array body is refused the same way.
  if (request.json.is_null()) {
    if (!request.body.empty()) fail_bad_request("The request body must be a JSON object.");
    return empty;
  }
  if (!request.json.is_object()) fail_bad_request("The request body must be a JSON object.");
  return request.json;
}

}  // namespace tully::http
