// The pipeline in front of every route, exercised through the real server on a loopback port.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "http/server.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

// All TEST_F cases share one KeyedStack, which is created once before the first test and deleted
// after the last. State left by one test is therefore visible to the next.
class Server : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { stack = new KeyedStack("tully-server"); }
  static void TearDownTestSuite() { delete stack; }
  static uint16_t port() { return stack->running.port(); }
  static KeyedStack* stack;
};
KeyedStack* Server::stack = nullptr;

// Each pass replaces the first {…} with one fixed id-shaped value until no brace is left. For
// example, /api/jobs/{id} becomes /api/jobs/ followed by that value.
std::string concrete_path(std::string pattern) {
  for (size_t open; (open = pattern.find('{')) != std::string::npos;)
    pattern.replace(open, pattern.find('}') - open + 1, "3f1a2b4c-5d6e-4f70-8a9b-0c1d2e3f4a5b");
  return pattern;
}

// Every route that requires a key is called three ways: with no key, with a wrong key, and with a
// non-Bearer Authorization scheme. The route's request example is sent as the body when it has
// one. All must get 401, in the error shape that fits the path.
TEST_F(Server, EveryKeyedRouteRefusesMissingAndWrongKeys) {
  Client anonymous(port());
  Client wrong(port());
  wrong.use_key("tully_AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
  Client malformed(port());
  malformed.default_headers["Authorization"] = "Basic dXNlcjpwYXNz";
  int keyed = 0;
  for (const auto& route : stack->running.stack->services().routes->routes()) {
    if (!route.requires_key) continue;
    ++keyed;
    std::string path = concrete_path(route.pattern);
    std::string body = route.request_example.is_null() ? "" : route.request_example.dump();
    for (Client* client : {&anonymous, &wrong, &malformed}) {
      auto result = client->request(route.method, path, body);
      EXPECT_EQ(result.status, 401) << route.method << " " << path;
      // The /v1 surface answers in OpenAI's error shape, so its SDKs raise their authentication error.
      if (path.starts_with("/v1/")) {
        EXPECT_EQ(result.json().at("error").at("code"), "invalid_api_key");
      } else {
        EXPECT_EQ(result.json().at("error"), "unauthorized");
      }
    }
  }
  // Checking the count proves the loop really visited keyed routes. Health and auth status must
  // stay open without a key.
  EXPECT_GT(keyed, 3);
  EXPECT_EQ(anonymous.get("/api/health").status, 200);
  EXPECT_EQ(anonymous.get("/api/auth/status").status, 200);
}

// Refused hosts include a foreign name, the right host on a wrong port, a host with no port, a
// name that only begins with localhost, and an empty header. Accepted hosts are localhost, [::1]
// and uppercase LOCALHOST, each on the server's own port.
TEST_F(Server, RefusesForeignHostsBeforeRouting) {
  for (std::string host : {"evil.example:" + std::to_string(port()), std::string("127.0.0.1:1"), std::string("127.0.0.1"),
                           std::string("localhost.evil.example:") + std::to_string(port()), std::string("")}) {
    auto result = stack->client.get("/api/health", {{"Host", host}});
    EXPECT_EQ(result.status, 403) << host;
    EXPECT_EQ(result.json().at("error"), "host_not_allowed");
  }
  for (std::string host : {"localhost:" + std::to_string(port()), "[::1]:" + std::to_string(port()),
                           "LOCALHOST:" + std::to_string(port())})
    EXPECT_EQ(stack->client.get("/api/health", {{"Host", host}}).status, 200) << host;
}

// An allowed origin is echoed back with credentials allowed and Content-Disposition exposed. A
// foreign origin gets no CORS header. A preflight from an allowed origin gets 204 with the methods
// and headers listed; one from a foreign origin gets 403.
TEST_F(Server, GrantsCorsOnlyToAllowedOrigins) {
  auto allowed = stack->client.get("/api/health", {{"Origin", "tullyforge://localhost"}});
  EXPECT_EQ(allowed.header("access-control-allow-origin"), "tullyforge://localhost");
  EXPECT_EQ(allowed.header("access-control-allow-credentials"), "true");
  EXPECT_NE(allowed.header("access-control-expose-headers").find("Content-Disposition"), std::string::npos);

  auto foreign = stack->client.get("/api/health", {{"Origin", "https://evil.example"}});
  EXPECT_EQ(foreign.header("access-control-allow-origin"), "");

  auto preflight = stack->client.request("OPTIONS", "/api/settings", "",
                                         {{"Origin", "https://tullyforge.localhost"},
                                          {"Access-Control-Request-Method", "PUT"},
                                          {"Access-Control-Request-Headers", "authorization, content-type"}});
  EXPECT_EQ(preflight.status, 204);
  EXPECT_EQ(preflight.header("access-control-allow-origin"), "https://tullyforge.localhost");
  for (const char* method : {"GET", "POST", "PUT", "DELETE", "PATCH", "HEAD"})
    EXPECT_NE(preflight.header("access-control-allow-methods").find(method), std::string::npos) << method;
  EXPECT_NE(preflight.header("access-control-allow-headers").find("Authorization"), std::string::npos);

  auto refused = stack->client.request("OPTIONS", "/api/settings", "",
                                       {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "PUT"}});
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.header("access-control-allow-origin"), "");
}

TEST_F(Server, AnswersHostileInputWithCleanErrorsAndKeepsServing) {
  struct Case {
    std::string name, method, target, body, content_type;
    int status;
    std::string error;
  };
  // 100000 nested arrays, then 65 nested objects. Both are deeper than the parser accepts, so the
  // server must refuse them rather than recurse.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  std::string deep_object;
  for (int i = 0; i < 65; ++i) deep_object += "{\"a\":";
  deep_object += "1" + std::string(65, '}');
  // Every syntax or encoding fault is malformed_json, a form content type is 415, and a JSON array
  // where an object is needed is bad_request. The encoded dot-dot path matches no route at all, so
  // it is 404 here. Every answer must also carry a non-empty message.
  const Case cases[] = {
      {"100000-deep array", "POST", "/api/auth/init", deep, "application/json", 400, "malformed_json"},
      {"65-deep object", "POST", "/api/auth/init", deep_object, "application/json", 400, "malformed_json"},
      {"not JSON", "POST", "/api/auth/init", "setupToken=x", "application/json", 400, "malformed_json"},
      {"trailing garbage", "POST", "/api/auth/init", "{} {}", "application/json", 400, "malformed_json"},
      {"duplicate key", "POST", "/api/auth/init", R"({"setupToken":"a","setupToken":"b"})", "application/json", 400,
       "malformed_json"},
      {"invalid UTF-8", "POST", "/api/auth/init", "{\"setupToken\":\"\xff\xfe\"}", "application/json", 400,
       "malformed_json"},
      {"form body", "POST", "/api/auth/init", "setupToken=x", "application/x-www-form-urlencoded", 415,
       "unsupported_media_type"},
      {"array body", "POST", "/api/auth/init", "[1]", "application/json", 400, "bad_request"},
      {"encoded dot-dot", "GET", "/api/nothing/%2E%2E", "", "", 404, "not_found"},
      {"bad escape in query", "GET", "/api/search?q=%zz", "", "", 400, "bad_request"},
      {"unknown path", "GET", "/api/definitely-not-here", "", "", 404, "not_found"},
      {"wrong method", "DELETE", "/api/health", "", "", 405, "method_not_allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> headers;
    if (!c.content_type.empty()) headers["Content-Type"] = c.content_type;
    auto result = stack->client.request(c.method, c.target, c.body, headers);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.json().at("error"), c.error);
    EXPECT_FALSE(result.json().at("message").get<std::string>().empty());
  }
  // The server must still be healthy after all the hostile requests.
  EXPECT_EQ(stack->client.get("/api/health").status, 200);
}

// When a route does match, an encoded dot-dot, encoded slash, encoded backslash, encoded NUL or a
// plain ".." in its parameter is refused with 400. Ordinary escapes still decode, including
// multi-byte UTF-8: %C3%A9 gives é.
TEST(ServerPathParameters, RefuseAnEncodedDotDotAndKeepServing) {
  // A parameterised route of its own, so the rule is tested whatever routes the features add.
  http::Router router;
  router.add({.method = "GET", .pattern = "/api/things/{id}", .tag = "test", .requires_key = false,
              .handler = [](const http::Request& request) {
                return http::json_response({{"id", request.param("id")}});
              }});
  http::App app(std::move(router), {default_cors_origins(), false}, {[] { return false; }, [](std::string_view) { return false; }});
  http::Server server(app, {"127.0.0.1", 0, 1, 1});
  server.start();
  Client client(server.port());
  for (const char* target : {"/api/things/%2E%2E", "/api/things/%2e%2e", "/api/things/..%2F..%2Fetc%2Fpasswd",
                             "/api/things/a%5Cb", "/api/things/%00"}) {
    auto result = client.get(target);
    EXPECT_EQ(result.status, 400) << target;
    EXPECT_EQ(result.json().at("error"), "bad_request") << target;
  }
  EXPECT_EQ(client.get("/api/things/caf%C3%A9%20au%20lait").json().at("id"), "caf\u00e9 au lait");
  EXPECT_EQ(client.get("/api/things/..").status, 400);
}

// The idle timeout is 300 ms. Eight requests 100 ms apart keep the connection open well past it,
// because each request resets the idle time. Silence then, and a request head that is never
// finished, both get the connection closed.
TEST(ServerIdleTimeout, ClosesIdleConnectionsButNotBusyOnes) {
  http::Router router;
  router.add({.method = "GET", .pattern = "/api/ping", .tag = "test", .requires_key = false,
              .handler = [](const http::Request&) { return http::json_response({{"ok", true}}); }});
  http::App app(std::move(router), {default_cors_origins(), false}, {[] { return false; }, [](std::string_view) { return false; }});
  http::ServerOptions options{"127.0.0.1", 0, 1, 1};
  options.idle_timeout = std::chrono::milliseconds(300);
  http::Server server(app, options);
  server.start();
  std::string ping = "GET /api/ping HTTP/1.1\r\nHost: " + host_header(server.port()) + "\r\n\r\n";

  // Requests every 100 ms for well past the time-out keep the connection open.
  Connection busy(server.port());
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(busy.send_all(ping));
    auto result = busy.read_response();
    ASSERT_TRUE(result) << "closed after " << i << " requests";
    EXPECT_EQ(result->status, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Then silence: closed by the server (the read would otherwise wait for its 10 s time-out).
  EXPECT_TRUE(busy.closed_by_peer());

  // A request head that never ends holds nothing for long either.
  Connection trickle(server.port());
  ASSERT_TRUE(trickle.send_all("GET /api/ping HTTP/1.1\r\nHost: "));
  EXPECT_TRUE(trickle.closed_by_peer());
}

// 50 << 20 is 52428800 bytes. The 413 must come back after the head alone, so the later 4 MiB send
// is not checked.
TEST_F(Server, RefusesA50MegabyteBodyWithoutReadingIt) {
  Connection connection(port());
  std::string head = "POST /api/auth/init HTTP/1.1\r\nHost: " + host_header(port()) +
                     "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(50 << 20) + "\r\n\r\n";
  ASSERT_TRUE(connection.send_all(head));
  // The answer comes before the body is sent; sending the rest may then fail, which is the point.
  auto result = connection.read_response();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 413);
  EXPECT_EQ(result->json().at("error"), "payload_too_large");
  connection.send_all(std::string(4 << 20, 'x'));

  // A chunked body has no length up front; the limit still holds while reading.
  Connection chunked(port());
  std::string request = "POST /api/auth/init HTTP/1.1\r\nHost: " + host_header(port()) +
                        "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Each size line is the chunk length in hex ("100000" for 1 MiB). Three such chunks exceed the
  // route's limit while the body is being read, giving 413 without any length in the head.
  std::string chunk(1 << 20, ' ');
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
  for (int i = 0; i < 3; ++i) request += size + chunk + "\r\n";
  chunked.send_all(request);
  auto chunked_result = chunked.read_response();
  ASSERT_TRUE(chunked_result);
  EXPECT_EQ(chunked_result->status, 413);

  EXPECT_EQ(stack->client.get("/api/health").status, 200);
}

// Three requests on one connection must each get 200, which proves keep-alive. A line that is not
// HTTP then gets a 400 answer rather than a silent close.
TEST_F(Server, KeepsAConnectionAliveAcrossRequests) {
  Connection connection(port());
  std::string request = "GET /api/health HTTP/1.1\r\nHost: " + host_header(port()) + "\r\n\r\n";
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(connection.send_all(request));
    auto result = connection.read_response();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->json().at("status"), "ok");
  }
  ASSERT_TRUE(connection.send_all("NOT HTTP AT ALL\r\n\r\n"));
  auto broken = connection.read_response();
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 400);
}

// The head asks for permission first, so the server must send an interim 100 before any body
// arrives. The deliberately wrong setup token then gets a final 403.
TEST_F(Server, SaysContinueToAClientThatAsksBeforeSendingItsBody) {
  Connection connection(port());
  std::string body = R"({"setupToken":"wrong"})";
  ASSERT_TRUE(connection.send_all("POST /api/auth/init HTTP/1.1\r\nHost: " + host_header(port()) +
                                  "\r\nContent-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\n\r\n"));
  auto interim = connection.read_response();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->status, 100);
  ASSERT_TRUE(connection.send_all(body));
  auto final_answer = connection.read_response();
  ASSERT_TRUE(final_answer);
  EXPECT_EQ(final_answer->status, 403);
}

// The head must carry a Content-Length while nothing follows the blank line that ends it.
TEST_F(Server, AnswersHeadWithoutABody) {
  Connection connection(port());
  connection.send_all("HEAD /api/health HTTP/1.1\r\nHost: " + host_header(port()) + "\r\n\r\n");
  ASSERT_TRUE(connection.fill());
  const std::string& raw = connection.buffer();
  EXPECT_EQ(raw.substr(0, 12), "HTTP/1.1 200");
  EXPECT_NE(raw.find("Content-Length: "), std::string::npos);
  EXPECT_EQ(raw.substr(raw.find("\r\n\r\n") + 4), "");
}

// Uptime is a number that may be zero right after start, so only a lower bound is checked.
TEST_F(Server, HealthReportsStatusVersionAndUptime) {
  auto health = Client(port()).get("/api/health").json();
  EXPECT_EQ(health.at("status"), "ok");
  EXPECT_TRUE(health.at("version").is_string());
  EXPECT_GE(health.at("uptime").get<double>(), 0.0);
}

}  // namespace
}  // namespace tully::testing
