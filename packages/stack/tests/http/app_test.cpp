// The request pipeline's decisions before any handler runs: the route is looked up once, and routes with large
// bodies are handled off the network threads.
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

  auto routing = app.route("GET", "/api/things/a%20b?x=1");
  ASSERT_TRUE(routing.found.match);
  EXPECT_EQ(routing.found.match->params.at("id"), "a b");
  EXPECT_FALSE(routing.on_worker);
  http::Request request;
  request.method = "GET";
  http::set_target(request, "/api/things/a%20b?x=1");
  request.headers.add("Host", "127.0.0.1:0");
  app.set_listen_port(0);
  EXPECT_EQ(app.handle(std::move(request), std::move(routing)).body, R"({"id":"a b"})");

  EXPECT_TRUE(app.route("POST", "/api/upload").on_worker) << "a body above 1 MiB is parsed on the worker pool";
  EXPECT_EQ(app.route("POST", "/api/upload").body_limit, 8u << 20);
  EXPECT_TRUE(app.route("GET", "/api/outbound").on_worker);
  EXPECT_EQ(app.route("GET", "/api/nothing").body_limit, http::kDefaultBodyLimit);
  EXPECT_EQ(app.route("DELETE", "/api/upload").found.error, http::MatchError::method_not_allowed);
}

TEST(AppRouting, TheWorkspaceImportIsParsedOnTheWorkerPool) {
  KeyedStack stack("tully-import-worker");
  const auto& routes = *stack.running.stack->services().routes;
  auto app = app_with(routes);
  EXPECT_TRUE(app.route("POST", "/api/settings/import").on_worker);
  for (const auto& route : routes.routes())
    if (route.max_body > http::kDefaultBodyLimit)
      EXPECT_TRUE(app.route(route.method, route.pattern).on_worker) << route.method << " " << route.pattern;
}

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
  http::Server server(app, {"127.0.0.1", 0, 1, 1});
  server.start();

  auto large = std::async(std::launch::async, [&] {
    return Client(server.port()).request("POST", "/api/large", R"({"items":[)" + std::string(2 << 20, ' ') + "]}");
  });
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(Client(server.port()).get("/api/ping").status, 200) << "the one network thread is free";
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  EXPECT_EQ(large.get().status, 200);
}

}  // namespace
}  // namespace tully::testing
