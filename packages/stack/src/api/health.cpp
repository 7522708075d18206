/*
 * Registers the single route that answers without an access key, reporting status, version and
 * uptime. The JSON body is assembled from strings instead of being built as a JSON object.
 */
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
            // Measured on the steady clock from services.started, so changes to the wall clock
            // cannot make the uptime jump; it has fractional seconds.
            double uptime = std::chrono::duration<double>(std::chrono::steady_clock::now() - services.started).count();
            // Monitors poll this often; the body is written directly, in the order a JSON object would have.
            http::Response response;
            response.headers.set("Content-Type", "application/json; charset=utf-8");
            // TULLY_VERSION is joined by adjacent string-literal concatenation, so it must be a
            // string literal, and it goes into the body without escaping.
            response.body = R"({"status":"ok","uptime":)" + http::Json(uptime).dump() +
                            R"(,"version":")" TULLY_VERSION R"("})";
            return response;
          },
  });
}

}  // namespace tully::api
