// The checks every request passes before routing: loopback Host, CORS grants and the access key.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.hpp"

namespace tully::http {

// DNS-rebinding defence: only loopback names with the listening port (bare names only when it is 80). The loopback
// names are 127.0.0.1, localhost, [::1] and the configured listen name (checked at start to resolve to loopback
// only), given as listen_host.
bool is_allowed_host(std::string_view host_header, uint16_t port, std::string_view listen_host = {});

class Cors {
 public:
  explicit Cors(std::vector<std::string> origins) : origins_(std::move(origins)) {}
  bool allows(std::string_view origin) const;
  // Adds the grant for an allowed Origin to an ordinary response; foreign origins get nothing.
  void grant(const Request& request, Response& response) const;
  // Answers an OPTIONS request: a full grant for allowed origins, 403 without grant otherwise.
  Response preflight(const Request& request) const;
  // The answer to any request from a foreign origin: 403 origin_not_allowed, no grant.
  Response refusal() const;

 private:
  std::vector<std::string> origins_;
};

// Whether a key is needed and whether a presented one is valid; supplied by the access-key service.
struct AccessGate {
  std::function<bool()> required;
  std::function<bool(std::string_view key)> valid;
};

// The bearer token of an Authorization header, or empty.
std::string_view bearer_token(std::string_view authorization);

}  // namespace tully::http
