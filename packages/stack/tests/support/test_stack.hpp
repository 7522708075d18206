// A real stack for tests: a fresh data folder, a free loopback port, requests logged to a capturable stream.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "stack.hpp"
#include "support/test_client.hpp"

namespace tully::testing {

inline std::filesystem::path fresh_temp_dir(const std::string& stem) {
  std::random_device random;
  auto dir = std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directories(dir);
  return dir;
}

inline Config test_config(const std::filesystem::path& data_dir) {
  Config config = load_config([](const char*) -> std::optional<std::string> { return std::nullopt; });
  config.port = 0;
  config.data_dir = data_dir;
  config.setup_token = "test-setup-token";
  config.log_requests = false;
  config.seed_studio_directory = false;  // an empty workspace; the seed's own tests turn it on
  return config;
}

struct RunningStack {
  explicit RunningStack(Config config) : stack(std::make_unique<Stack>(std::move(config))) {
    stack->start();
  }
  uint16_t port() const { return stack->port(); }
  Client client() const { return Client(port()); }
  std::unique_ptr<Stack> stack;
};

// Starts a stack with auth on and returns it together with a client that already holds a key.
struct KeyedStack {
  explicit KeyedStack(const std::string& stem = "tully-stack-test", const std::function<void(Config&)>& adjust = {})
      : dir(fresh_temp_dir(stem)), running(adjusted(test_config(dir), adjust)), client(running.port()) {
    auto issued = client.post("/api/auth/init", {{"setupToken", "test-setup-token"}});
    key = issued.json().at("apiKey").get<std::string>();
    client.use_key(key);
  }
  ~KeyedStack() {
    running.stack.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  static Config adjusted(Config config, const std::function<void(Config&)>& adjust) {
    if (adjust) adjust(config);
    return config;
  }
  std::filesystem::path dir;
  RunningStack running;
  Client client;
  std::string key;
};

}  // namespace tully::testing
