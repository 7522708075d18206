/*
 * Implements the checks that run before routing: the Host header is tested against loopback names
 * and the listening port, CORS answers come from a fixed list of origins, and a bearer token is
 * read from Authorization. The preflight answer reuses grant and refusal, so every CORS answer
 * carries Vary: Origin.
 */
#include "http/middleware.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "util/text.hpp"

namespace tully::http {
namespace {

// The configured listen name as a Host header carries it: lower case, an IPv6 literal in brackets.
bool is_listen_name(std::string_view name, std::string_view listen_host) {
  if (listen_host.empty()) return false;
  std::string wanted = to_lower_ascii(listen_host);
  // An IPv6 listen address such as ::1 becomes [::1], the form a Host header carries, so the
  // compare can match.
  if (wanted.find(':') != std::string::npos && wanted.front() != '[') wanted = "[" + wanted + "]";
  return name == wanted;
}

constexpr std::string_view kAllowedMethods = "GET, POST, PUT, DELETE, PATCH, HEAD, OPTIONS";
constexpr std::string_view kAllowedHeaders = "Authorization, Content-Type, Accept";

}  // namespace

bool is_allowed_host(std::string_view host_header, uint16_t port, std::string_view listen_host) {
  std::string host = to_lower_ascii(host_header);
  std::string_view name = host;
  std::string_view port_text;
  // A bracketed host ends at its first ']': "[::1]:8080" splits into "[::1]" and ":8080". A
  // missing ']' is refused.
  if (!name.empty() && name.front() == '[') {
    auto close = name.find(']');
    if (close == std::string_view::npos) return false;
    port_text = name.substr(close + 1);
    name = name.substr(0, close + 1);
  } else if (auto colon = name.rfind(':'); colon != std::string_view::npos) {
    port_text = name.substr(colon);
    name = name.substr(0, colon);
  }
  if (name != "127.0.0.1" && name != "localhost" && name != "[::1]" && !is_listen_name(name, listen_host)) return false;
  // A Host header with no port means port 80, so a bare name passes only when the server listens
  // on 80.
  if (port_text.empty()) return port == 80;
  // Text after ']' must be a colon and at least one digit, so "[::1]x" and "localhost:" both fail.
  if (port_text.front() != ':' || port_text.size() < 2) return false;
  unsigned value = 0;
  auto digits = port_text.substr(1);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // All of the remainder must parse as a number equal to the port. A sign or trailing text fails;
  // leading zeros still parse.
  return ec == std::errc() && end == digits.data() + digits.size() && value == port;
}

bool Cors::allows(std::string_view origin) const {
  return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

void Cors::grant(const Request& request, Response& response) const {
  auto origin = request.headers.get("Origin");
  // Vary is added even when no grant follows, so caches keep answers for different origins apart.
  response.headers.add("Vary", "Origin");
  if (!origin || !allows(*origin)) return;
  response.headers.set("Access-Control-Allow-Origin", *origin);
  response.headers.set("Access-Control-Allow-Credentials", "true");
  response.headers.set("Access-Control-Expose-Headers", "Content-Disposition, Content-Type, Content-Length");
}

Response Cors::refusal() const {
  auto response = error_response(403, "origin_not_allowed", "This origin may not call the API.");
  response.headers.add("Vary", "Origin");
  return response;
}

Response Cors::preflight(const Request& request) const {
  auto origin = request.headers.get("Origin");
  if (!origin || !allows(*origin)) return refusal();
  Response response;
  response.status = 204;
  grant(request, response);
  response.headers.set("Access-Control-Allow-Methods", std::string(kAllowedMethods));
  response.headers.set("Access-Control-Allow-Headers", std::string(kAllowedHeaders));
  response.headers.set("Access-Control-Max-Age", "600");
  return response;
}

std::string_view bearer_token(std::string_view authorization) {
  constexpr std::string_view scheme = "bearer ";
  // The scheme is compared case-insensitively. A header no longer than "bearer " yields an empty
  // view.
  if (authorization.size() <= scheme.size() || to_lower_ascii(authorization.substr(0, scheme.size())) != scheme) return {};
  auto token = authorization.substr(scheme.size());
  while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
  while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
  // The token views the caller's header text and is valid only as long as that text.
  return token;
}

}  // namespace tully::http
