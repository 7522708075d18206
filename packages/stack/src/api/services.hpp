// What route handlers may use: the configuration and the domain services, created once at start-up.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "automation/capabilities.hpp"
#include "automation/runtime_probe.hpp"
#include "config.hpp"
#include "domain/ai/gateway.hpp"
#include "domain/chat/chat_service.hpp"
#include "domain/access/access_keys.hpp"
#include "domain/runs/run_engine.hpp"
#include "domain/runs/run_kinds.hpp"
#include "domain/workspace/workspace_state.hpp"
#include "http/router.hpp"
#include "http/ws_hub.hpp"
#include "store/database.hpp"

namespace tully::api {

struct Services {
  const Config& config;
  store::Database& db;
  domain::AccessKeys& access;
  domain::WorkspaceState& workspace;  // settings, profile, secrets, backup
  http::TopicHub& topics;
  domain::AiGateway& ai;  // every AI call: complete / stream by purpose
  domain::ChatService& chat;  // chat turns (HTTP and WebSocket), the entity describers
  runs::RunKindRegistry& run_kinds;  // scrape, later job_apply and email
  runs::RunEngine& runs;             // creates, queues, runs and cancels automation runs
  const http::Router* routes = nullptr;  // the finished table, for the API reference
  // Queues a job on the render pool (layout for a route that is not a render route, e.g. scoring); false when the
  // queue is full or the pool is stopping. See api/render_job.hpp.
  std::function<bool(std::function<void()>)> render;
  // Runs a job on the server's worker pool (for an asynchronous route's work that may block briefly).
  std::function<void(std::function<void()>)> work;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  // Browser automation: whether it can run here (probed, cached, shared by concurrent requests) and what the
  // registered run kinds offer (none until a kind is registered).
  std::shared_ptr<automation::RuntimeProbe> runtime_probe = std::make_shared<automation::RuntimeProbe>();
  std::function<std::vector<automation::KindCoverage>()> run_kind_coverage = [] {
    return std::vector<automation::KindCoverage>{};
  };
  // Hands new and changed jobs to the background job enrichment (set by the jobs routes, which own the worker);
  // a scrape run uses it so one worker works through one queue.
  std::function<void(const std::vector<std::string>&)> enqueue_job_enrichment;
};

}  // namespace tully::api
