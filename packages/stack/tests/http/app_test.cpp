// The request pipeline's decisions before any handler runs: foreign origins are refused in every auth mode, the
// route is looked up once, and routes with large bodies are handled off the network threads.
#include "http/app.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "http/server.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

using http::Json;

// One request with its Origin header and the status it must get. A null body means no body is
// sent.
struct OriginCase {
  std::string name, method, target, origin;
  Json body;
  int status;
};

// client holds a key when auth is on.
void expect_foreign_origins_change_nothing(Client& client) {
  ASSERT_EQ(client.put("/api/user/profile", {{"summary", "mine"}}).status, 200);
  const std::string foreign_summary = R"({"summary":"written by another site"})";
  // Only the custom-scheme asset origin and the dev client on port 3001 are allowed. The literal
  // "null", an empty value, a look-alike host that only starts the same way, and a different port
  // are all refused. An empty Origin value is refused, while a request with no Origin header at
  // all is allowed further down.
  const OriginCase cases[] = {
      {"rotate the key", "POST", "/api/auth/rotate", "https://evil.example", nullptr, 403},
      {"revoke the key", "POST", "/api/auth/revoke", "http://localhost:8080", nullptr, 403},
      {"write the profile", "PUT", "/api/user/profile", "https://evil.example", Json::parse(foreign_summary), 403},
      {"claim a challenge", "POST", "/api/gamification/challenges/c-1/complete", "https://evil.example", nullptr, 403},
      {"read the settings", "GET", "/api/settings", "https://evil.example", nullptr, 403},
      {"an open route", "GET", "/api/health", "https://evil.example", nullptr, 403},
      {"the opaque origin", "PUT", "/api/user/profile", "null", Json::parse(foreign_summary), 403},
      {"an empty origin", "PUT", "/api/user/profile", "", Json::parse(foreign_summary), 403},
      {"a look-alike", "PUT", "/api/user/profile", "http://127.0.0.1:3001.evil.example", Json::parse(foreign_summary), 403},
      {"another port", "PUT", "/api/user/profile", "http://127.0.0.1:3002", Json::parse(foreign_summary), 403},
      {"the asset origin", "GET", "/api/user/profile", "tullyforge://localhost", nullptr, 200},
      {"the dev client", "GET", "/api/settings", "http://localhost:3001", nullptr, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " from '" + c.origin + "'");
    // A body is sent only when the case has one, and each request carries exactly the case's
    // Origin value.
    auto result = client.request(c.method, c.target, c.body.is_null() ? "" : c.body.dump(), {{"Origin", c.origin}});
    EXPECT_EQ(result.status, c.status);
    if (c.status == 403) {
      EXPECT_EQ(result.json().at("error"), "origin_not_allowed");
      EXPECT_FALSE(result.json().at("message").get<std::string>().empty());
      // Refused responses carry no allow-origin header at all; allowed ones echo the request's
      // origin exactly.
      EXPECT_EQ(result.header("access-control-allow-origin"), "");
    } else {
      EXPECT_EQ(result.header("access-control-allow-origin"), c.origin);
    }
  }
  // Nothing changed: the key still works, the profile is as it was.
  EXPECT_EQ(client.get("/api/user/profile").json().at("summary"), "mine");
  // The challenges list still answers 200, so the client's access was not cut off by the refused
  // rotate and revoke requests.
  EXPECT_EQ(client.get("/api/gamification/challenges").status, 200);

  // An allowed origin and a request without Origin (the host's probe, curl, scripts) change state as before.
  auto allowed = client.request("PUT", "/api/user/profile", R"({"summary":"from the window"})",
                                {{"Origin", "tullyforge://localhost"}});
  EXPECT_EQ(allowed.status, 200);
  EXPECT_EQ(client.get("/api/user/profile").json().at("summary"), "from the window");
  // client.put sends no Origin header, so this write stands for a script.
  EXPECT_EQ(client.put("/api/user/profile", {{"summary", "from a script"}}).status, 200);
  EXPECT_EQ(client.get("/api/user/profile").json().at("summary"), "from a script");

  // A foreign preflight gets no grant either.
  auto preflight = client.request("OPTIONS", "/api/auth/rotate", "",
                                  {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "POST"}});
  // The preflight is refused outright, with neither an allow-origin nor an allow-methods header.
  EXPECT_EQ(preflight.status, 403);
  EXPECT_EQ(preflight.header("access-control-allow-origin"), "");
  EXPECT_EQ(preflight.header("access-control-allow-methods"), "");
}

TEST(AppOrigins, AForeignOriginIsRefusedBeforeRoutingWithAuthOn) {
  KeyedStack stack("tully-origin-keyed");
  expect_foreign_origins_change_nothing(stack.client);
  // The key was never rotated or revoked by the foreign requests.
  EXPECT_EQ(stack.client.get("/api/auth/configured").status, 200);
}

// With auth disabled, the rotate route needs no key, so only the origin check stands between a
// foreign page and the rotation.
TEST(AppOrigins, AForeignOriginIsRefusedBeforeRoutingWithAuthDisabled) {
  auto dir = fresh_temp_dir("tully-origin-open");
  Config config = test_config(dir);
  config.auth_disabled = true;
  {
    RunningStack stack(config);
    Client anonymous = stack.client();
    auto rotate = anonymous.request("POST", "/api/auth/rotate", "", {{"Origin", "https://evil.example"}});
    EXPECT_EQ(rotate.status, 403);
    EXPECT_EQ(rotate.json().at("error"), "origin_not_allowed");
    expect_foreign_origins_change_nothing(anonymous);
  }
  // This runs after the inner scope has destroyed the stack, so the directory is no longer in use
  // when it is deleted.
  std::filesystem::remove_all(dir);
}

// Builds an App around the router with the default CORS origins and two callbacks that always
// return false. Tests can then call route and handle directly, without a server.
http::App app_with(http::Router router) {
  return http::App(std::move(router), {default_cors_origins(), false},
                   {[] { return false; }, [](std::string_view) { return false; }});
}

TEST(AppRouting, TheRouteFoundWhenTheHeaderArrivedIsTheOneHandled) {
  http::Router router;
  router.add({.method = "GET", .pattern = "/api/things/{id}", .tag = "test", .requires_key = false,
              .handler = [](const http::Request& request) { return http::json_response({{"id", request.param("id")}}); }});
  router.add({.method = "POST", .pattern = "/api/upload", .tag = "test", .requires_key = false, .max_body = 8u << 20,
              .handler = [](const http::Request&) { return http::json_response({{"ok", true}}); }});
  router.add({.method = "GET", .pattern = "/api/outbound", .tag = "test", .requires_key = false, .blocking = true,
              .handler = [](const http::Request&) { return http::json_response({{"ok", true}}); }});
  auto app = app_with(std::move(router));

  // Routing decodes percent escapes in path parameters ("a%20b" becomes "a b") and matches without
  // the query string.
  auto routing = app.route("GET", "/api/things/a%20b?x=1");
  ASSERT_TRUE(routing.found.match);
  EXPECT_EQ(routing.found.match->params.at("id"), "a b");
  EXPECT_FALSE(routing.on_worker);
  http::Request request;
  request.method = "GET";
  http::set_target(request, "/api/things/a%20b?x=1");
  request.headers.add("Host", "127.0.0.1:0");
  app.set_listen_port(0);
  // handle takes the routing result already computed instead of matching the target again, and the
  // handler echoes the decoded id.
  EXPECT_EQ(app.handle(std::move(request), std::move(routing)).body, R"({"id":"a b"})");

  // 8u << 20 is 8,388,608 bytes, above the default limit, so the route is routed to the worker
  // pool. The blocking route below goes there too, despite having the default limit.
  EXPECT_TRUE(app.route("POST", "/api/upload").on_worker) << "a body above 1 MiB is parsed on the worker pool";
  EXPECT_EQ(app.route("POST", "/api/upload").body_limit, 8u << 20);
  EXPECT_TRUE(app.route("GET", "/api/outbound").on_worker);
  // A path with no route still gets the default body limit.
  EXPECT_EQ(app.route("GET", "/api/nothing").body_limit, http::kDefaultBodyLimit);
  // A known path with the wrong method reports method_not_allowed rather than not-found.
  EXPECT_EQ(app.route("DELETE", "/api/upload").found.error, http::MatchError::method_not_allowed);
}

TEST(AppRouting, TheWorkspaceImportIsParsedOnTheWorkerPool) {
  KeyedStack stack("tully-import-worker");
  const auto& routes = *stack.running.stack->services().routes;
  auto app = app_with(routes);
  EXPECT_TRUE(app.route("POST", "/api/settings/import").on_worker);
  // Every registered route of the real stack whose max_body exceeds the default must be routed to
  // the worker pool.
  for (const auto& route : routes.routes())
    if (route.max_body > http::kDefaultBodyLimit)
      EXPECT_TRUE(app.route(route.method, route.pattern).on_worker) << route.method << " " << route.pattern;
}

// The large route's handler signals entered and then blocks until release is set. While it waits,
// a ping must get an answer, which shows the large request is not occupying the network thread.
TEST(AppRouting, ALargeBodyNeverHoldsTheOnlyNetworkThread) {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::promise<void> entered;
  http::Router router;
  router.add({.method = "POST", .pattern = "/api/large", .tag = "test", .requires_key = false, .max_body = 8u << 20,
              .handler = [&](const http::Request&) {
                entered.set_value();
                std::unique_lock lock(mutex);
                released.wait(lock, [&] { return release; });  // stands in for a long parse
                return http::json_response({{"ok", true}});
              }});
  router.add({.method = "GET", .pattern = "/api/ping", .tag = "test", .requires_key = false,
              .handler = [](const http::Request&) { return http::json_response({{"ok", true}}); }});
  auto app = app_with(std::move(router));
  // The server listens on port 0, so the system picks a free port, which the clients read back
  // through server.port().
  http::Server server(app, {"127.0.0.1", 0, 1, 1});
  server.start();

  auto large = std::async(std::launch::async, [&] {
    // The body is about 2 MiB of spaces (2 << 20 is 2,097,152), inside the route's 8 MiB limit.
    return Client(server.port()).request("POST", "/api/large", R"({"items":[)" + std::string(2 << 20, ' ') + "]}");
  });
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(Client(server.port()).get("/api/ping").status, 200) << "the one network thread is free";
  {
    // release is set under the mutex so the waiting handler cannot miss it between checking the
    // predicate and going to sleep.
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  // Only after the release can the large request finish, and it must succeed.
  EXPECT_EQ(large.get().status, 200);
}

}  // namespace
}  // namespace tully::testing
