/*
 * Serves the API reference in two forms, an OpenAPI JSON document and an HTML page made from it.
 * Both handlers rebuild the document from the live route table on every request, so routes
 * registered after these two still appear.
 */
#include "api/routes.hpp"
#include "http/openapi.hpp"

namespace tully::api {
namespace {

// Reads the table through services.routes, which must be set before the first docs request; the
// title and version are fixed for every call.
http::Json document(const Services& services) {
  return http::openapi_document(*services.routes, "TullyForge API", TULLY_VERSION);
}

}  // namespace

void register_docs_routes(http::Router& router, Services& services) {
  router.add({
      .method = "GET",
      .pattern = "/api/docs/api/json",
      .tag = "docs",
      .summary = "API reference (OpenAPI)",
      .description = "The OpenAPI 3.1 document of every endpoint, generated from the route table.",
      .response_example = {{"openapi", "3.1.0"}, {"info", {{"title", "TullyForge API"}}}, {"paths", http::Json::object()}},
      .handler = [&services](const http::Request&) { return http::json_response(document(services)); },
  });
  router.add({
      .method = "GET",
      .pattern = "/api/docs/api",
      .tag = "docs",
      .summary = "API reference (HTML)",
      .description = "A self-contained, script-free HTML rendering of the API reference.",
      .handler =
          [&services](const http::Request&) {
            http::Response response;
            response.headers.set("Content-Type", "text/html; charset=utf-8");
            // The page may load nothing at all and may only use inline styles, which fits the
            // script-free HTML that openapi_html produces.
            response.headers.set("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
            response.body = http::openapi_html(document(services));
            return response;
          },
  });
}

}  // namespace tully::api
