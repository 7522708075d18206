#include "ai/provider_probe.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "fake_http_server.hpp"

namespace tully::ai {
namespace {

using testing::ai_fixture;
using testing::FakeHttpServer;

ProbeOptions fast_options() {
  ProbeOptions options;
  options.connect_timeout = std::chrono::milliseconds(1000);
  options.total_timeout = std::chrono::milliseconds(1500);
  return options;
}

// A loopback port with nothing listening on it: bound once by us, then released.
int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

struct LocalCase {
  const char* name;
  FakeHttpServer::Reply reply;
  const char* model;
  DiagnosticCode code;
  std::vector<std::string> models;
  const char* selected;
};

class LocalProbe : public ::testing::TestWithParam<LocalCase> {};

TEST_P(LocalProbe, MapsTheServerAnswerToADiagnostic) {
  const LocalCase& c = GetParam();
  FakeHttpServer server;
  server.on("/v1/models", c.reply);

  ProbeResult result = probe_provider({Provider::local, server.base_url() + "/v1/", c.model}, {}, fast_options());

  EXPECT_EQ(diagnostic_code_id(result.code), diagnostic_code_id(c.code)) << result.message;
  EXPECT_EQ(result.valid(), c.code == DiagnosticCode::healthy);
  EXPECT_EQ(result.available_models, c.models);
  EXPECT_EQ(result.selected_model, c.selected);
  EXPECT_EQ(result.endpoint, server.base_url() + "/v1");
  EXPECT_FALSE(result.message.empty());
  EXPECT_FALSE(result.key_rejected);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_EQ(server.requests()[0].headers.count("authorization"), 0u);
}

const std::vector<std::string> kLocalModels = {"llama3.2:latest", "mistral:7b"};

INSTANTIATE_TEST_SUITE_P(
    Answers, LocalProbe,
    ::testing::Values(LocalCase{"healthy_picks_first_model",
                                {200, ai_fixture("local_models.json")},
                                "",
                                DiagnosticCode::healthy,
                                kLocalModels,
                                "llama3.2:latest"},
                      LocalCase{"healthy_with_model_without_tag",
                                {200, ai_fixture("local_models.json")},
                                "llama3.2",
                                DiagnosticCode::healthy,
                                kLocalModels,
                                "llama3.2"},
                      LocalCase{"healthy_with_exact_model",
                                {200, ai_fixture("local_models.json")},
                                "mistral:7b",
                                DiagnosticCode::healthy,
                                kLocalModels,
                                "mistral:7b"},
                      LocalCase{"empty_model_list",
                                {200, ai_fixture("local_models_empty.json")},
                                "",
                                DiagnosticCode::empty_model_list,
                                {},
                                ""},
                      LocalCase{"invalid_model",
                                {200, ai_fixture("local_models.json")},
                                "granite-code",
                                DiagnosticCode::invalid_model,
                                kLocalModels,
                                "granite-code"},
                      LocalCase{"not_a_model_list", {200, "<html>hello</html>"}, "", DiagnosticCode::error, {}, ""},
                      LocalCase{"wrong_path", {404, "{}"}, "", DiagnosticCode::error, {}, ""},
                      LocalCase{"server_error", {500, "{}"}, "", DiagnosticCode::error, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocalProbeTransport, ClosedPortIsUnreachable) {
  std::string endpoint = "http://127.0.0.1:" + std::to_string(closed_port()) + "/v1";
  ProbeResult result = probe_provider({Provider::local, endpoint, ""}, {}, fast_options());
  EXPECT_EQ(result.code, DiagnosticCode::unreachable);
  EXPECT_NE(result.message.find(endpoint), std::string::npos);
}

TEST(LocalProbeTransport, SilentServerTimesOut) {
  FakeHttpServer server;
  server.on("/v1/models", {200, "", true});
  ProbeOptions options = fast_options();
  options.total_timeout = std::chrono::milliseconds(300);
  ProbeResult result = probe_provider({Provider::local, server.base_url() + "/v1", ""}, {}, options);
  EXPECT_EQ(result.code, DiagnosticCode::timeout);
  EXPECT_TRUE(result.available_models.empty());
}

// A proxy configured for the desktop session must not swallow calls to the model server on this machine.
TEST(LocalProbeTransport, IgnoresProxySettingsForLoopbackServers) {
  FakeHttpServer server;
  server.on("/v1/models", {200, ai_fixture("local_models.json")});
  std::string dead_proxy = "http://127.0.0.1:" + std::to_string(closed_port());
  for (const char* name : {"http_proxy", "ALL_PROXY"}) ::setenv(name, dead_proxy.c_str(), 1);
  ProbeResult result = probe_provider({Provider::local, server.base_url() + "/v1", ""}, {}, fast_options());
  for (const char* name : {"http_proxy", "ALL_PROXY"}) ::unsetenv(name);
  EXPECT_EQ(result.code, DiagnosticCode::healthy) << result.message;
}

TEST(LocalProbeTransport, RefusesEndpointsOffThisMachineWithoutCallingThem) {
  for (const char* endpoint :
       {"http://192.168.1.20:11434/v1", "ftp://localhost/v1", "http://user:secret@localhost:11434/v1", "not a url"}) {
    ProbeResult result = probe_provider({Provider::local, endpoint, ""}, {}, fast_options());
    EXPECT_EQ(result.code, DiagnosticCode::error) << endpoint;
    EXPECT_EQ(result.message.find("secret"), std::string::npos);
    EXPECT_TRUE(result.endpoint.empty());
  }
}

// --- cloud providers: each sends its own auth header and reads its own list format ---

struct CloudSetup {
  FakeHttpServer server;
  ProviderEndpoints endpoints;
  CloudSetup() {
    endpoints.openai_base = server.base_url() + "/v1";
    endpoints.anthropic_base = server.base_url() + "/v1";
    endpoints.gemini_base = server.base_url() + "/v1beta";
    endpoints.huggingface_base = server.base_url() + "/router/v1";
    endpoints.huggingface_hub = server.base_url() + "/hub";
  }
};

TEST(CloudProbe, OpenAiSendsBearerKeyAndListsModels) {
  CloudSetup setup;
  setup.server.on("/v1/models", {200, ai_fixture("openai_models.json")});
  ProbeResult result = probe_provider({Provider::openai, " sk-test-good ", "gpt-4o-mini"}, setup.endpoints);

  EXPECT_EQ(result.code, DiagnosticCode::healthy) << result.message;
  EXPECT_EQ(result.available_models, (std::vector<std::string>{"gpt-4o", "gpt-4o-mini", "gpt-4-turbo"}));
  EXPECT_EQ(result.selected_model, "gpt-4o-mini");
  auto requests = setup.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers["authorization"], "Bearer sk-test-good");
}

TEST(CloudProbe, AnthropicSendsApiKeyAndVersionHeaders) {
  CloudSetup setup;
  setup.server.on("/v1/models", {200, ai_fixture("anthropic_models.json")});
  ProbeResult result = probe_provider({Provider::claude, "sk-ant-test", ""}, setup.endpoints);

  EXPECT_EQ(result.code, DiagnosticCode::healthy) << result.message;
  EXPECT_EQ(result.selected_model, "claude-sonnet-5");
  auto requests = setup.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers["x-api-key"], "sk-ant-test");
  EXPECT_EQ(requests[0].headers["anthropic-version"], "2023-06-01");
  EXPECT_EQ(requests[0].headers.count("authorization"), 0u);
}

TEST(CloudProbe, GeminiSendsGoogleKeyHeaderAndKeepsOnlyGenerativeModels) {
  CloudSetup setup;
  setup.server.on("/v1beta/models", {200, ai_fixture("gemini_models.json")});
  ProbeResult result = probe_provider({Provider::gemini, "AIza-test", ""}, setup.endpoints);

  EXPECT_EQ(result.code, DiagnosticCode::healthy) << result.message;
  EXPECT_EQ(result.available_models, (std::vector<std::string>{"gemini-1.5-pro", "gemini-2.0-flash-exp"}));
  auto requests = setup.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers["x-goog-api-key"], "AIza-test");
  EXPECT_EQ(requests[0].target.find("AIza"), std::string::npos);  // the key never goes into the URL
}

TEST(CloudProbe, HuggingFaceChecksTheTokenThenListsRouterModels) {
  CloudSetup setup;
  setup.server.on("/hub/api/whoami-v2", {200, ai_fixture("huggingface_whoami.json")});
  setup.server.on("/router/v1/models", {200, ai_fixture("huggingface_models.json")});
  ProbeResult result = probe_provider({Provider::huggingface, "hf_test", ""}, setup.endpoints);

  EXPECT_EQ(result.code, DiagnosticCode::healthy) << result.message;
  EXPECT_EQ(result.selected_model, "Qwen/Qwen2.5-7B-Instruct");
  auto requests = setup.server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/hub/api/whoami-v2");
  EXPECT_EQ(requests[0].headers["authorization"], "Bearer hf_test");
  EXPECT_EQ(requests[1].headers["authorization"], "Bearer hf_test");
}

struct RejectedCase {
  Provider provider;
  const char* path;
  int status;
  const char* fixture;
};

TEST(CloudProbe, RejectedKeysAreAResultNotAnError) {
  for (const auto& c :
       {RejectedCase{Provider::openai, "/v1/models", 401, "openai_invalid_key.json"},
        RejectedCase{Provider::claude, "/v1/models", 401, "anthropic_invalid_key.json"},
        RejectedCase{Provider::gemini, "/v1beta/models", 400, "gemini_invalid_key.json"},
        RejectedCase{Provider::huggingface, "/hub/api/whoami-v2", 401, "huggingface_invalid_token.json"}}) {
    CloudSetup setup;
    setup.server.on(c.path, {c.status, ai_fixture(c.fixture)});
    ProbeResult result = probe_provider({c.provider, "bad-key-123", ""}, setup.endpoints);

    SCOPED_TRACE(std::string(provider_id(c.provider)));
    EXPECT_TRUE(result.key_rejected);
    EXPECT_EQ(result.code, DiagnosticCode::error);
    EXPECT_EQ(result.upstream_status, c.status);
    EXPECT_FALSE(result.valid());
    EXPECT_EQ(result.message.find("bad-key-123"), std::string::npos);
    EXPECT_EQ(result.message.find("sk-test"), std::string::npos);  // upstream text is not echoed
    EXPECT_EQ(setup.server.requests().size(), 1u);                 // stops at the first refusal
  }
}

TEST(CloudProbe, UnusableKeysAreNotSent) {
  CloudSetup setup;
  ProbeResult blank = probe_provider({Provider::openai, "   ", ""}, setup.endpoints);
  EXPECT_EQ(blank.code, DiagnosticCode::unconfigured);
  ProbeResult injected = probe_provider({Provider::claude, "key\r\nX-Evil: 1", ""}, setup.endpoints);
  EXPECT_EQ(injected.code, DiagnosticCode::error);
  EXPECT_EQ(injected.message.find("Evil"), std::string::npos);
  EXPECT_TRUE(setup.server.requests().empty());
}

TEST(ProbeJson, ShapesTheTestResultAndTheDiagnosticEntry) {
  FakeHttpServer server;
  server.on("/v1/models", {200, ai_fixture("local_models.json")});
  ProbeResult result = probe_provider({Provider::local, server.base_url() + "/v1", "mistral:7b"}, {});

  nlohmann::json test = test_result_json(result);
  EXPECT_EQ(test["valid"], true);
  EXPECT_EQ(test["provider"], "local");
  EXPECT_EQ(test["diagnosticCode"], "healthy");
  EXPECT_EQ(test["selectedModel"], "mistral:7b");
  EXPECT_EQ(test["availableModels"].size(), 2u);

  nlohmann::json entry = diagnostic_json(result);
  EXPECT_EQ(entry["code"], "healthy");
  EXPECT_EQ(entry["endpoint"], server.base_url() + "/v1");
  std::string checked = entry["checkedAt"];
  ASSERT_EQ(checked.size(), 24u);  // 2026-01-02T03:04:05.678Z
  EXPECT_EQ(checked[10], 'T');
  EXPECT_EQ(checked[19], '.');
  EXPECT_EQ(checked.back(), 'Z');
}

TEST(ProviderEndpoints, EnvironmentOverridesEachBaseAndIgnoresBlanks) {
  std::map<std::string, std::string> env = {
      {"TULLY_OPENAI_BASE_URL", "http://127.0.0.1:9/v1/"},
      {"TULLY_GEMINI_BASE_URL", "  "},
      {"TULLY_ANTHROPIC_BASE_URL", "http://127.0.0.1:9/anthropic"},
      {"TULLY_HUGGINGFACE_BASE_URL", "http://127.0.0.1:9/hf/v1"},
  };
  ProviderEndpoints endpoints = provider_endpoints_from([&](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
  EXPECT_EQ(endpoints.openai_base, "http://127.0.0.1:9/v1");
  EXPECT_EQ(endpoints.gemini_base, ProviderEndpoints{}.gemini_base);
  EXPECT_EQ(endpoints.anthropic_base, "http://127.0.0.1:9/anthropic");
  EXPECT_EQ(endpoints.huggingface_base, "http://127.0.0.1:9/hf/v1");
  EXPECT_EQ(endpoints.huggingface_hub, ProviderEndpoints{}.huggingface_hub);
}

}  // namespace
}  // namespace tully::ai
