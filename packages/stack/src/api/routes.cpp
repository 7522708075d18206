/*
 * Builds the single route table. Each route group's register function is called on one router with
 * the same Services, in a fixed order, and the OpenAI-compatible group's declaration comes from
 * its own header.
 */
#include "api/routes.hpp"

#include "api/openai_compat.hpp"

namespace tully::api {

// The order of these calls is the order routes are added. The router is returned by value once
// every group has registered.
http::Router build_routes(Services& services) {
  http::Router router;
  register_health_routes(router, services);
  register_auth_routes(router, services);
  register_profile_routes(router, services);
  register_settings_routes(router, services);
  register_search_routes(router, services);
  register_docs_routes(router, services);
  register_stats_routes(router, services);
  register_gamification_routes(router, services);
  register_jobs_routes(router, services);
  register_ai_routes(router, services);
  register_openai_routes(router, services);
  register_resume_routes(router, services);
  register_portfolio_routes(router, services);
  register_cover_letter_routes(router, services);
  register_studio_routes(router, services);
  register_automation_capabilities_routes(router, services);
  register_automation_routes(router, services);
  register_scraper_routes(router, services);
  return router;
}

}  // namespace tully::api
