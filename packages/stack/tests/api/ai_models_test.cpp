// GET /api/ai/models over the real server, with fake providers: the readiness record, checks of never-checked
// providers within the request, refresh, and the field rule for `refresh`.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/fake_provider.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

using nlohmann::json;

// Searches the report's providers array by id and returns a JSON null when none matches, so a
// missing provider makes the comparisons below fail instead of ending the test.
json entry(const json& report, const std::string& id) {
  for (const auto& p : report["providers"])
    if (p["id"] == id) return p;
  return nullptr;
}

// Counts the GET requests the fake has recorded; each one is a model-list call, so the count shows
// how often the server checked that provider.
int model_lists(const FakeProvider& fake) {
  int lists = 0;
  for (const auto& r : fake.requests()) lists += r["method"] == "GET" ? 1 : 0;
  return lists;
}

TEST(AiModelsRoute, AnswersFromTheReadinessRecordAndChecksWhatWasNeverChecked) {
  FakeProvider local{"openai_compatible.mjs", {"--flavour", "local"}};
  FakeProvider openai{"openai_compatible.mjs", {"--flavour", "openai"}};
  ::setenv("TULLY_OPENAI_BASE_URL", openai.base_url().c_str(), 1);
  // The OpenAI base URL is pointed at the fake only while the stack is built. It is unset right
  // after, so it does not reach other tests.
  KeyedStack stack{"tully-ai-models"};
  ::unsetenv("TULLY_OPENAI_BASE_URL");

  // Nothing configured: every provider unconfigured, nothing checked.
  json report = stack.client.get("/api/ai/models").json();
  // Five providers are reported, and each one is unconfigured before any key or endpoint is saved.
  ASSERT_EQ(report["providers"].size(), 5u);
  for (const auto& p : report["providers"]) {
    EXPECT_EQ(p["health"], "unconfigured") << p["id"];
    EXPECT_EQ(p["available"], false);
  }
  EXPECT_EQ(entry(report, "local")["purposes"].size(), 9u) << "no routing sends every purpose to local";

  // The OpenAI key carries the marker Zq7X, which is later searched for in the whole answer to
  // show that no key is echoed back.
  ASSERT_EQ(stack.client.put("/api/settings/api-keys", {{"localModelEndpoint", local.base_url()},
                                                         {"openaiApiKey", "bad-key-Zq7X0000"}}).status, 200);
  report = stack.client.get("/api/ai/models").json();
  struct Expected {
    const char* id;
    const char* health;
    const char* code;
    json models;
  };
  // The local fake lists two models and is healthy, and the fake OpenAI refuses the bad key, so it
  // is down. Gemini was never configured.
  const Expected expected[] = {
      {"local", "healthy", "healthy", {"fake-local-model", "mistral:7b"}},
      {"openai", "down", "error", json::array()},
      {"gemini", "unconfigured", "unconfigured", json::array()},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.id);
    json p = entry(report, e.id);
    EXPECT_EQ(p["health"], e.health);
    EXPECT_EQ(p["diagnosticCode"], e.code);
    EXPECT_EQ(p["models"], e.models);
  }
  EXPECT_EQ(entry(report, "local")["defaultModel"], "fake-local-model");
  EXPECT_EQ(report.dump().find("Zq7X"), std::string::npos) << "no key in the answer";
  // The first report after configuring ran the check inside the request, so the local fake saw
  // exactly one model list.
  EXPECT_EQ(model_lists(local), 1);

  // Checked once: answered from the record, until refresh=true checks again.
  stack.client.get("/api/ai/models?refresh=false");
  EXPECT_EQ(model_lists(local), 1);
  stack.client.get("/api/ai/models?refresh=true");
  EXPECT_EQ(model_lists(local), 2);
  // OpenAI is also at two, which shows it was checked on the earlier request as well as on the
  // refresh.
  EXPECT_EQ(model_lists(openai), 2);

  // Only the literal words true and false are accepted. Other spellings and an empty value get a
  // 422 whose details name the field.
  for (const char* bad : {"yes", "1", "TRUE", ""}) {
    auto refused = stack.client.get(std::string("/api/ai/models?refresh=") + bad);
    EXPECT_EQ(refused.status, 422) << bad;
    EXPECT_EQ(refused.json()["details"]["field"], "refresh") << bad;
  }
}

}  // namespace
}  // namespace tully::testing
