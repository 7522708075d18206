/*
 * Routes for the stack's access key: its status, issuing the first key with a setup token, whether
 * a key exists, rotating it and revoking all keys. Each handler reads at most one body field,
 * calls one method of services.access, which holds the key state and makes the decisions, and
 * turns the outcome into JSON. The status and init routes are registered with requires_key false
 * so they work before any key exists; the other three leave requires_key at its default.
 */
#include "api/routes.hpp"

namespace tully::api {
namespace {

// Renames the access status fields to the camelCase keys that the status route answers with.
http::Json status_json(const domain::AccessStatus& status) {
  return {{"authRequired", status.auth_required},
          {"configured", status.configured},
          {"bootstrapRequired", status.bootstrap_required},
          {"setupTokenConfigured", status.setup_token_configured}};
}

http::Response init(Services& services, const http::Request& request) {
  const auto& body = http::body_object(request);
  std::string token;
  // setupToken is optional in the body: when absent, token stays an empty text and
  // services.access.init decides; when present, it must be a string or the request is refused as a
  // field error.
  if (auto it = body.find("setupToken"); it != body.end()) {
    if (!it->is_string()) http::fail_invalid("setupToken must be a string.", {{"field", "setupToken"}});
    token = it->get<std::string>();
  }
  // The key that init returns is sent back in this response; the message tells the caller to copy
  // it because, per the route's description, it is shown only once.
  std::string key = services.access.init(token);
  return http::json_response({{"configured", true},
                              {"apiKey", key},
                              {"message", "Access key created. Copy it now: it is shown only once."}});
}

}  // namespace

void register_auth_routes(http::Router& router, Services& services) {
  router.add({
      .method = "GET",
      .pattern = "/api/auth/status",
      .tag = "auth",
      .summary = "Access status",
      .description = "Whether the stack requires an access key, whether one has been issued, and whether the first "
                     "one can be created with the operator's setup token. Needs no key.",
      .response_example = {{"authRequired", true}, {"configured", false}, {"bootstrapRequired", true},
                           {"setupTokenConfigured", true}},
      .requires_key = false,
      .handler = [&services](const http::Request&) { return http::json_response(status_json(services.access.status())); },
  });
  router.add({
      .method = "POST",
      .pattern = "/api/auth/init",
      .tag = "auth",
      .summary = "Issue the first access key",
      .description = "Creates the first access key when the setup token matches TULLY_AUTH_SETUP_TOKEN. The key is "
                     "returned once and only its hash is stored. 403 for a missing or wrong token, 409 when a key "
                     "already exists. Needs no key.",
      .request_example = {{"setupToken", "operator-setup-token"}},
      .response_example = {{"configured", true}, {"apiKey", "tully_…"}, {"message", "Access key created."}},
      .requires_key = false,
      .handler = [&services](const http::Request& request) { return init(services, request); },
  });
  router.add({
      .method = "GET",
      .pattern = "/api/auth/configured",
      .tag = "auth",
      .summary = "Whether an access key exists",
      .response_example = {{"configured", true}},
      .handler =
          [&services](const http::Request&) {
            return http::json_response({{"configured", services.access.has_key()}});
          },
  });
  router.add({
      .method = "POST",
      .pattern = "/api/auth/rotate",
      .tag = "auth",
      .summary = "Rotate the access key",
      .description = "Issues a new key and invalidates the old one at once; the new key is returned once.",
      .response_example = {{"apiKey", "tully_…"}, {"message", "New access key issued."}},
      .handler =
          [&services](const http::Request&) {
            // rotate returns the new key, which is sent back in this one response.
            return http::json_response({{"apiKey", services.access.rotate()},
                                        {"message", "New access key issued. The previous key no longer works."}});
          },
  });
  router.add({
      .method = "POST",
      .pattern = "/api/auth/revoke",
      .tag = "auth",
      .summary = "Revoke the access key",
      .description = "Deletes every issued key. While auth is required, a new first key then needs the setup token.",
      .response_example = {{"success", true}, {"configured", false}},
      .handler =
          [&services](const http::Request&) {
            // The answer reports configured false right after revoke, without reading the access
            // state again.
            services.access.revoke();
            return http::json_response({{"success", true}, {"configured", false}});
          },
  });
}

}  // namespace tully::api
