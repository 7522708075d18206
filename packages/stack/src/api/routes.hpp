// The one place the route table is assembled: each route group registers its routes here, in order.
#pragma once

#include "api/services.hpp"
#include "http/router.hpp"

namespace tully::api {

http::Router build_routes(Services& services);

// The parts of the workspace backup, one per feature that keeps data (defined in api/workspace_sections.cpp).
void register_workspace_sections(Services& services);

// One function per route group, each defined in api/<group>.cpp.
void register_health_routes(http::Router& router, Services& services);
void register_auth_routes(http::Router& router, Services& services);
void register_search_routes(http::Router& router, Services& services);
void register_docs_routes(http::Router& router, Services& services);
void register_settings_routes(http::Router& router, Services& services);
void register_profile_routes(http::Router& router, Services& services);
void register_stats_routes(http::Router& router, Services& services);
void register_gamification_routes(http::Router& router, Services& services);
void register_ai_routes(http::Router& router, Services& services);
void register_jobs_routes(http::Router& router, Services& services);
void register_resume_routes(http::Router& router, Services& services);
void register_portfolio_routes(http::Router& router, Services& services);
void register_cover_letter_routes(http::Router& router, Services& services);
void register_studio_routes(http::Router& router, Services& services);
void register_automation_capabilities_routes(http::Router& router, Services& services);

// The runner command for a run or a readiness check: the configured paths, with the browser and headless mode the
// settings choose (defined in api/automation_capabilities.cpp).
automation::RunnerCommand runner_command_for(const Services& services, const std::optional<automation::Json>& settings);
void register_automation_routes(http::Router& router, Services& services);
void register_scraper_routes(http::Router& router, Services& services);

}  // namespace tully::api
