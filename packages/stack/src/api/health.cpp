#include "api/routes.hpp"

namespace tully::api {

void register_health_routes(http::Router& router, Services& services) {
  router.add({
      .method = "GET",
      .pattern = "/api/health",
      .tag = "health",
      .summary = "Service health",
      .description = "Answers without an access key: status, version and seconds since start.",
      .response_example = {{"status", "ok"}, {"version", TULLY_VERSION}, {"uptime", 12.5}},
      .requires_key = false,
      .handler =
          [&services](const http::Request&) {
            double uptime = std::chrono::duration<double>(std::chrono::steady_clock::now() - services.started).count();
            return http::json_response({{"status", "ok"}, {"version", TULLY_VERSION}, {"uptime", uptime}});
          },
  });
}

}  // namespace tully::api
