#include "stack.hpp"

#include <algorithm>
#include <mutex>
#include <set>

#include "api/realtime.hpp"
#include "api/routes.hpp"
#include "automation/retention.hpp"
#include "automation/runner_process.hpp"
#include "automation/scheduler.hpp"
#include "domain/ai/provider_checks.hpp"
#include "ai/transport.hpp"
#include "http/server.hpp"
#include "secrets/data_key.hpp"
#include "domain/json_fields.hpp"
#include "domain/portfolio/media.hpp"
#include "domain/runs/recovery.hpp"
#include "domain/runs/run_store.hpp"
#include "domain/schema.hpp"
#include "domain/ai/routing.hpp"
#include "domain/studios/enrichment.hpp"
#include "domain/studios/seed.hpp"
#include "sources/scrape/scrape_kind.hpp"
#include "export/render_pool.hpp"
#include "store/migrations.hpp"
#include "util/log.hpp"

namespace tully {
namespace {

// The processes a killed stack left for its runs carry the run id as a marker in their environment.
void kill_leftover_run_processes(const std::set<std::string>& run_ids) {
  automation::kill_marked_processes(run_ids);
}

// Registered once per process: the repairs find the data folder through the database they are given.
void register_startup_repairs() {
  static std::once_flag once;
  std::call_once(once, [] {
    store::add_startup_repair(domain::sweep_portfolio_media);
    store::add_startup_repair([](store::Database& db) { runs::recover_runs(db, kill_leftover_run_processes); });
  });
}

// The live channel's replay of a run: its stored frames, or nothing for an unknown run (no topic is made for it).
std::optional<http::TopicHub::Stored> stored_run_events(store::Database& db, const std::string& topic) {
  const std::string id = topic.substr(topic.find(':') + 1);
  return db.read([&]() -> std::optional<http::TopicHub::Stored> {
    auto run = runs::find_run(db, id);
    if (!run) return std::nullopt;
    return http::TopicHub::Stored{runs::stored_frames(db, id), runs::next_sequence(db, id) - 1,
                                  !runs::is_live_status(run->at("status").get<std::string>())};
  });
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
        runs(*db, run_kinds, run_engine_options()),
        scheduler(*db, runs, run_kinds, domain::system_time(), domain::Clock::now()),
        services{config, *db, access, workspace, topics, ai, chat, run_kinds, runs},
        app(api::build_routes(services), {config.cors_origins, config.log_requests},
            {[this] { return access.required(); }, [this](std::string_view key) { return access.verify(key); }}),
        server(app, {.host = config.host, .port = config.port, .network_threads = 2, .worker_threads = 4,
                     .render_pool = [this](std::function<void()> job) { return render_pool.post(std::move(job)); },
                     .ws_queue_limit = config.ws_queue_limit}) {
    chat.set_work_runner([this](std::function<void()> job) { server.post_work(std::move(job)); });
    services.routes = &app.router();
    services.render = [this](std::function<void()> job) { return render_pool.post(std::move(job)); };
    services.work = [this](std::function<void()> job) { server.post_work(std::move(job)); };
    topics.set_replay_loader(api::run_topic(""), [this](const std::string& topic) { return stored_run_events(*db, topic); });
    api::register_workspace_sections(services);
    api::register_channels(app, services);
    sources::register_scrape_kind(run_kinds, scrape_deps());
    services.run_kind_coverage = [this] { return kind_coverage(run_kinds); };
  }
  Config config;
  std::unique_ptr<store::Database> db;
  domain::AccessKeys access;
  domain::WorkspaceState workspace;
  http::TopicHub topics;
  ai::Transport transport;
  domain::AiGateway ai;
  domain::ChatService chat;
  runs::RunKindRegistry run_kinds;
  runs::RunEngine runs;
  automation::Scheduler scheduler;
  api::Services services;
  http::App app;
  exporter::RenderPool render_pool;  // its jobs use the pipeline: stopped (in ~Stack) before the server goes
  http::Server server;

  runs::RunEngineOptions run_engine_options() {
    return {.runs_dir = config.data_dir / "runs",
            .settings = [this] { return workspace.settings(); },
            .memory_limit_mb = config.run_memory_limit_mb,
            .publish = [this](const std::string& id, std::int64_t sequence,
                              std::string frame) { topics.publish(api::run_topic(id), sequence, std::move(frame)); },
            .run_ended = [this](const std::string& id) { topics.finish(api::run_topic(id)); },
            .schedules_changed = [this] { scheduler.wake(); },
            .after_run = [this] { apply_run_retention(); }};
  }

  sources::ScrapeDeps scrape_deps() {
    return {
        .db = *db,
        .runner_command = [this] { return api::runner_command_for(services, workspace.settings()); },
        .enqueue_job_enrichment =
            [this](const std::vector<std::string>& ids) {
              if (services.enqueue_job_enrichment) services.enqueue_job_enrichment(ids);
            },
        .ai_usable =
            [this](const nlohmann::json&) {
              return !domain::configured_providers(nlohmann::json::parse(*workspace.public_settings_text())).empty();
            },
        .brief_studio = [this](const std::string& id) { domain::analyze_studio(*db, ai, id); },
        .overrides = sources::scrape_overrides_from_environment(),
        .capability_problem = [this](const std::string& target, const nlohmann::json& settings) -> nlohmann::json {
          auto runtime = services.runtime_probe->status(api::runner_command_for(services, settings));
          auto problem = automation::capability_problem(target, settings, runtime, services.run_kind_coverage());
          if (!problem) return nullptr;
          nlohmann::json details = problem->details.is_object() ? problem->details : nlohmann::json::object();
          details["message"] = problem->message;
          return details;
        },
        .settings = [this] { return workspace.settings(); },
    };
  }

  static std::vector<automation::KindCoverage> kind_coverage(const runs::RunKindRegistry& kinds) {
    std::vector<automation::KindCoverage> out;
    for (const auto& kind : kinds.all())
      out.push_back({.type = kind.type, .capability_ids = kind.capability_ids, .manual_run = kind.coverage.manual_run,
                     .scheduled_run = kind.coverage.scheduled_run, .run_history = kind.coverage.run_history,
                     .live_updates = kind.coverage.live_updates});
    return out;
  }

  void apply_run_retention() {
    automation::RetentionPolicy policy{.budget_bytes = static_cast<std::uint64_t>(config.run_storage_budget_mb) << 20};
    if (const auto* automation = domain::member(workspace.settings(), "automationSettings"))
      if (auto days = domain::number_member(*automation, "screenshotRetention"))
        policy.screenshot_days = std::clamp(static_cast<int>(*days), 1, 30);
    automation::apply_retention(*db, config.data_dir / "runs", policy, domain::Clock::now());
  }
};

Stack::Stack(Config config) : impl_(std::make_unique<Impl>(std::move(config))) {}
Stack::~Stack() { stop(); }
void Stack::start() {
  impl_->server.start();
  // Schedules missed while the app was closed fire now; retention runs now and once a day.
  impl_->scheduler.start([impl = impl_.get()] { impl->apply_run_retention(); });
}
uint16_t Stack::port() const { return impl_->server.port(); }
void Stack::wait() { impl_->server.wait(); }
// The AI calls end first (their completions may still answer a request), then their writes and the provider checks
// (bounded by the probe time-out), then the server.
void Stack::stop() {
  impl_->scheduler.stop();
  impl_->runs.stop();  // running runs end as interrupted; their waiting requests are answered
  impl_->transport.stop();
  impl_->ai.shutdown();
  domain::ProviderChecks::wait_for_all();
  impl_->server.stop();
  impl_->render_pool.stop();  // a running job still answers into the stopped server's queue, never a destroyed one
}
api::Services& Stack::services() { return impl_->services; }

}  // namespace tully
