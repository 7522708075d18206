// A blocking HTTP GET over libcurl for short outbound reads (AI provider checks, image imports). Every call has a
// connect and a total time-out, follows no redirects (a credential header must not travel to another host; a caller
// that follows one re-checks the next address itself) and caps the body it keeps.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tully::net {

struct HttpGetRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds connect_timeout{3000};
  std::chrono::milliseconds total_timeout{8000};
  bool bypass_proxy = false;  // loopback servers must never be reached through a proxy
  std::size_t max_body_bytes = 8 * 1024 * 1024;
};

enum class TransportFailure { none, unreachable, timeout, too_large, other };

struct HttpGetResponse {
  TransportFailure failure = TransportFailure::none;
  std::string failure_detail;  // libcurl's text, for logs; never shown with credentials
  long status = 0;
  std::string body;
  std::string content_type;  // as the server sent it, or ""
  std::string redirect_url;  // the absolute address a 3xx points to, or ""
};

HttpGetResponse http_get(const HttpGetRequest& request);

}  // namespace tully::net
