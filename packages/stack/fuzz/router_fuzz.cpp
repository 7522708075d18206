// The router with percent-decoding: any method and path must give a clean answer, and a matched route's
// parameters must each be one safe segment.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "http/router.hpp"

namespace {

// Built once on first use and shared by every input.
const tully::http::Router& router() {
  static const tully::http::Router instance = [] {
    tully::http::Router r;
    auto add = [&](const char* method, const char* pattern) {
      r.add({.method = method, .pattern = pattern, .tag = "fuzz",
             .handler = [](const tully::http::Request&) { return tully::http::Response{}; }});
    };
    // "/api/jobs/{id}" and "/api/jobs/saved" overlap, and "/api/{group}/{id}/{part}" overlaps the
    // export route, so inputs reach the router's choice between competing patterns.
    add("GET", "/api/jobs/{id}");
    add("GET", "/api/jobs/saved");
    add("DELETE", "/api/jobs/save/{jobId}");
    add("PUT", "/api/jobs/apply/{id}");
    add("POST", "/api/gamification/challenges/{id}/complete");
    add("GET", "/api/resumes/{id}/export");
    add("GET", "/api/{group}/{id}/{part}");
    add("GET", "/api/health");
    return r;
  }();
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* methods[] = {"GET", "POST", "PUT", "DELETE", "PATCH", "HEAD"};
  // The first byte picks one of the six methods by remainder.
  std::string method = methods[data[0] % 6];
  // The rest is the path as given, which may be empty.
  std::string path(reinterpret_cast<const char*>(data + 1), size - 1);
  auto result = router().match(method, path);
  if (result.match) {
    // A match must name its route.
    if (!result.match->route) std::abort();
    // Every captured parameter, decoded, must pass is_safe_path_parameter.
    for (const auto& [name, value] : result.match->params)
      if (!tully::http::is_safe_path_parameter(value)) std::abort();
  }
  return 0;
}
