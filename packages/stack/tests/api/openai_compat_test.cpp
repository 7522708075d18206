// The /v1 surface's errors over the real server: every error in OpenAI's shape, the access gate's and the body
// checks' included, while /api keeps its own shape. (The SDK-level tests are in the client's suite.)
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "domain/ai/usage.hpp"
#include "support/fake_provider.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

using nlohmann::json;

TEST(OpenAiSurface, AnswersEveryErrorInOpenAisShape) {
  KeyedStack stack{"tully-openai-compat"};
  Client anonymous(stack.running.port());
  const std::string chat = R"({"model": "tully", "messages": [{"role": "user", "content": "Hi"}]})";
  struct Case {
    const char* name;
    std::function<HttpResult()> send;
    int status;
    const char* code;
    json param;
  };
  const Case cases[] = {
      {"no key", [&] { return anonymous.request("POST", "/v1/chat/completions", chat); }, 401, "invalid_api_key",
       nullptr},
      {"a wrong key",
       [&] {
         return anonymous.request("GET", "/v1/models", "", {{"Authorization", "Bearer tully_wrong"}});
       },
       401, "invalid_api_key", nullptr},
      {"an empty body", [&] { return stack.client.request("POST", "/v1/chat/completions", ""); }, 400, "invalid_value",
       "model"},
      {"malformed JSON", [&] { return stack.client.request("POST", "/v1/chat/completions", "{\"model\": "); }, 400,
       "malformed_json", nullptr},
      {"a text body",
       [&] {
         Connection c(stack.running.port());
         c.send_all("POST /v1/chat/completions HTTP/1.1\r\nHost: " + host_header(stack.running.port()) +
                    "\r\nAuthorization: Bearer " + stack.key +
                    "\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nhi");
         return *c.read_response();
       },
       415, "unsupported_media_type", nullptr},
      {"an unknown parameter",
       [&] {
         return stack.client.request("POST", "/v1/chat/completions",
                                     R"({"model": "tully", "messages": [{"role": "user", "content": "Hi"}],
                                         "logit_bias": {}})");
       },
       400, "unsupported_parameter", "logit_bias"},
      {"a tool role",
       [&] {
         return stack.client.request("POST", "/v1/chat/completions",
                                     R"({"model": "tully", "messages": [{"role": "tool", "content": "x"}]})");
       },
       400, "invalid_value", "messages[0].role"},
      {"an unknown model",
       [&] {
         return stack.client.request("POST", "/v1/chat/completions",
                                     R"({"model": "gpt-9", "messages": [{"role": "user", "content": "Hi"}]})");
       },
       404, "model_not_found", "model"},
      {"no provider configured", [&] { return stack.client.request("POST", "/v1/chat/completions", chat); }, 409,
       "ai_not_configured", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResult answer = c.send();
    EXPECT_EQ(answer.status, c.status);
    json body = answer.json();
    ASSERT_TRUE(body["error"].is_object()) << answer.body;
    EXPECT_EQ(body["error"]["code"], c.code);
    EXPECT_EQ(body["error"]["param"], c.param);
    EXPECT_TRUE(body["error"]["message"].is_string());
    EXPECT_TRUE(body["error"]["type"].is_string());
  }
  // /api keeps its own shape.
  EXPECT_EQ(anonymous.get("/api/settings").json()["error"], "unauthorized");
}

TEST(OpenAiSurface, ListsTheRoutedModelAndIsInTheApiReference) {
  KeyedStack stack{"tully-openai-models"};
  json models = stack.client.get("/v1/models").json();
  EXPECT_EQ(models["object"], "list");
  ASSERT_GE(models["data"].size(), 1u);
  EXPECT_EQ(models["data"][0]["id"], "tully");
  const std::string reference = stack.client.get("/api/docs/api/json").body;
  EXPECT_NE(reference.find("/v1/chat/completions"), std::string::npos);
}

TEST(OpenAiSurface, ACallerThatHangsUpMidStreamCancelsTheProviderCall) {
  FakeProvider local{"openai_compatible.mjs", {"--flavour", "local"}};
  KeyedStack stack{"tully-openai-hangup"};
  // `hold` streams all but its last piece, then waits: the caller hangs up in between.
  ASSERT_EQ(stack.client.put("/api/settings/api-keys", {{"localModelEndpoint", local.base_url()},
                                                         {"localModelName", "hold"}}).status, 200);
  const json request = {{"model", "local/hold"},
                        {"stream", true},
                        {"messages", json::array({{{"role", "user"}, {"content", "Hi"}}})}};
  const std::string body = request.dump();
  {
    Connection connection(stack.running.port());
    connection.send_all("POST /v1/chat/completions HTTP/1.1\r\nHost: " + host_header(stack.running.port()) +
                        "\r\nAuthorization: Bearer " + stack.key +
                        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n" + body);
    auto head = connection.read_head();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->header("content-type").substr(0, 17), "text/event-stream");
    auto first = connection.read_chunk();
    ASSERT_TRUE(first);
    EXPECT_NE(first->find("chat.completion.chunk"), std::string::npos);
  }  // hangs up here
  EXPECT_TRUE(local.wait_all_closed()) << "the provider connection was closed";
  // The usage is written when the cancelled call ends.
  store::Database& db = stack.running.stack->services().db;
  domain::UsageTotals totals;
  for (int i = 0; i < 500; ++i) {
    totals = domain::usage_totals(db);
    if (totals.cancelled == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(totals.asked, 1);
  EXPECT_EQ(totals.cancelled, 1);
  EXPECT_EQ(totals.answered, 0);
  local.release();
}

}  // namespace
}  // namespace tully::testing
