#include "stack.hpp"

#include <algorithm>
#include <thread>

#include "api/routes.hpp"
#include "http/server.hpp"

namespace tully {

struct Stack::Impl {
  explicit Impl(Config config_in)
      : config(std::move(config_in)), services{config},
        app(api::build_routes(services), {config.cors_origins, config.log_requests},
            {[] { return false; }, [](std::string_view) { return false; }}),
        server(app, {config.host, config.port, 2, 4}) {}
  Config config;
  api::Services services;
  http::App app;
  http::Server server;
};

Stack::Stack(Config config) : impl_(std::make_unique<Impl>(std::move(config))) {}
Stack::~Stack() = default;
void Stack::start() { impl_->server.start(); }
uint16_t Stack::port() const { return impl_->server.port(); }
void Stack::wait() { impl_->server.wait(); }
void Stack::stop() { impl_->server.stop(); }

}  // namespace tully
