#include "stack.hpp"

#include <mutex>

#include "api/realtime.hpp"
#include "api/routes.hpp"
#include "domain/ai/provider_checks.hpp"
#include "ai/transport.hpp"
#include "http/server.hpp"
#include "secrets/data_key.hpp"
#include "domain/portfolio/media.hpp"
#include "domain/schema.hpp"
#include "domain/studios/seed.hpp"
#include "export/render_pool.hpp"
#include "store/migrations.hpp"
#include "util/log.hpp"

namespace tully {
namespace {

// Registered once per process: the repairs find the data folder through the database they are given.
void register_startup_repairs() {
  static std::once_flag once;
  std::call_once(once, [] { store::add_startup_repair(domain::sweep_portfolio_media); });
}

std::unique_ptr<store::Database> open_database(const Config& config) {
  register_startup_repairs();
  auto db = std::make_unique<store::Database>(config.data_dir / "tullyforge.db");
  store::migrate(*db, domain::schema_migrations());
  store::run_startup_repairs(*db);
  if (config.seed_studio_directory) domain::apply_studio_seed(*db);
  return db;
}

// The data key for the workspace's secrets; without it the stack still serves everything that needs no secret.
domain::SecretBoxOpener box_opener(const Config& config) {
  return [key_file = config.data_dir / "secrets.key"](bool may_create_key) {
    return secrets::open_secret_box({.key_file = key_file, .may_create_key = may_create_key});
  };
}

// The AI I/O thread starts before anything can ask it: the route table's background workers (the job enrichment)
// may make their first call while the rest of the stack is still being assembled.
ai::Transport& started(ai::Transport& transport) {
  transport.start();
  return transport;
}

}  // namespace

struct Stack::Impl {
  explicit Impl(Config config_in)
      : config(std::move(config_in)), db(open_database(config)),
        access(*db, config.auth_disabled, config.setup_token),
        workspace(*db, box_opener(config), ai::provider_endpoints_from_environment(),
                  {.connect_timeout = std::chrono::milliseconds(std::min(3000, config.provider_timeout_ms)),
                   .total_timeout = std::chrono::milliseconds(config.provider_timeout_ms)}),
        ai(*db, workspace, started(transport)),
        chat(*db, workspace, ai),
        services{config, *db, access, workspace, topics, ai, chat},
        app(api::build_routes(services), {config.cors_origins, config.log_requests},
            {[this] { return access.required(); }, [this](std::string_view key) { return access.verify(key); }}),
        server(app, {.host = config.host, .port = config.port, .network_threads = 2, .worker_threads = 4,
                     .render_pool = [this](std::function<void()> job) { return render_pool.post(std::move(job)); },
                     .ws_queue_limit = config.ws_queue_limit}) {
    chat.set_work_runner([this](std::function<void()> job) { server.post_work(std::move(job)); });
    services.routes = &app.router();
    services.render = [this](std::function<void()> job) { return render_pool.post(std::move(job)); };
    api::register_workspace_sections(services);
    api::register_channels(app, services);
  }
  Config config;
  std::unique_ptr<store::Database> db;
  domain::AccessKeys access;
  domain::WorkspaceState workspace;
  http::TopicHub topics;
  ai::Transport transport;
  domain::AiGateway ai;
  domain::ChatService chat;
  api::Services services;
  http::App app;
  exporter::RenderPool render_pool;  // its jobs use the pipeline: stopped (in ~Stack) before the server goes
  http::Server server;
};

Stack::Stack(Config config) : impl_(std::make_unique<Impl>(std::move(config))) {}
Stack::~Stack() { stop(); }
void Stack::start() { impl_->server.start(); }
uint16_t Stack::port() const { return impl_->server.port(); }
void Stack::wait() { impl_->server.wait(); }
// The AI calls end first (their completions may still answer a request), then their writes and the provider checks
// (bounded by the probe time-out), then the server.
void Stack::stop() {
  impl_->transport.stop();
  impl_->ai.shutdown();
  domain::ProviderChecks::wait_for_all();
  impl_->server.stop();
  impl_->render_pool.stop();  // a running job still answers into the stopped server's queue, never a destroyed one
}
api::Services& Stack::services() { return impl_->services; }

}  // namespace tully
