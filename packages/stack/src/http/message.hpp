// Plain request and response types: what route handlers see instead of the server library's types.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tully::http {

using Json = nlohmann::json;

// Header names compare case-insensitively; order is kept for the wire.
class Headers {
 public:
  std::optional<std::string> get(std::string_view name) const;
  std::string value(std::string_view name) const { return get(name).value_or(""); }
  bool has(std::string_view name) const { return get(name).has_value(); }
  void set(std::string name, std::string value);
  void add(std::string name, std::string value);
  const std::vector<std::pair<std::string, std::string>>& all() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// Query parameters in arrival order; a list repeats its name once per element.
class QueryParams {
 public:
  void add(std::string name, std::string value) { entries_.emplace_back(std::move(name), std::move(value)); }
  std::optional<std::string> get(std::string_view name) const;
  std::vector<std::string> all(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

struct Request {
  std::string method;  // upper case: GET, POST, ...
  std::string path;    // as received, without the query
  std::string query_string;
  Headers headers;
  std::string body;
  std::map<std::string, std::string> params;  // percent-decoded path parameters
  QueryParams query;
  Json json;  // the parsed body when it was JSON; null otherwise

  const std::string& param(const std::string& name) const;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
};

// Thrown by handlers and middleware; turned into the error shape {error, message, details?}.
struct ApiError : std::runtime_error {
  ApiError(int status, std::string code, std::string message, Json details = nullptr)
      : std::runtime_error(message), status(status), code(std::move(code)), details(std::move(details)) {}
  int status;
  std::string code;
  Json details;
};

Response json_response(const Json& body, int status = 200);
Response error_response(int status, std::string_view code, std::string_view message, const Json& details = nullptr);

// Common failures, so handlers read as their rule.
[[noreturn]] void fail_bad_request(std::string message, Json details = nullptr);
[[noreturn]] void fail_invalid(std::string message, Json details = nullptr);
[[noreturn]] void fail_not_found(std::string message);
[[noreturn]] void fail_conflict(std::string message);

// The request body as a JSON record; an empty body reads as {}; anything else is a 400.
const Json& body_object(const Request& request);

}  // namespace tully::http
