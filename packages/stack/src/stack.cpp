#include "stack.hpp"

#include "api/realtime.hpp"
#include "api/routes.hpp"
#include "http/server.hpp"
#include "store/migrations.hpp"

namespace tully {
namespace {

std::unique_ptr<store::Database> open_database(const Config& config) {
  auto db = std::make_unique<store::Database>(config.data_dir / "tullyforge.db");
  store::migrate(*db);
  store::run_startup_repairs(*db);
  return db;
}

}  // namespace

struct Stack::Impl {
  explicit Impl(Config config_in)
      : config(std::move(config_in)), db(open_database(config)),
        access(*db, config.auth_disabled, config.setup_token), services{config, *db, access, topics},
        app(api::build_routes(services), {config.cors_origins, config.log_requests},
            {[this] { return access.required(); }, [this](std::string_view key) { return access.verify(key); }}),
        server(app, {config.host, config.port, 2, 4}) {
    services.routes = &app.router();
    api::register_channels(app, services);
  }
  Config config;
  std::unique_ptr<store::Database> db;
  domain::AccessKeys access;
  http::TopicHub topics;
  api::Services services;
  http::App app;
  http::Server server;
};

Stack::Stack(Config config) : impl_(std::make_unique<Impl>(std::move(config))) {}
Stack::~Stack() { impl_->server.stop(); }
void Stack::start() { impl_->server.start(); }
uint16_t Stack::port() const { return impl_->server.port(); }
void Stack::wait() { impl_->server.wait(); }
void Stack::stop() { impl_->server.stop(); }
api::Services& Stack::services() { return impl_->services; }

}  // namespace tully
