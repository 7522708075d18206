#include <charconv>

#include "api/routes.hpp"
#include "domain/search_index.hpp"

namespace tully::api {
namespace {

int limit_param(const http::Request& request, int fallback, int max) {
  auto text = request.query.get("limit");
  if (!text || text->empty()) return fallback;
  int value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size() || value < 1 || value > max)
    http::fail_invalid("limit must be a whole number from 1 to " + std::to_string(max) + ".", {{"field", "limit"}});
  return value;
}

http::Json hit_json(const domain::SearchHit& hit) {
  return {{"type", hit.document.type},         {"id", hit.document.id},
          {"title", hit.document.title},       {"subtitle", hit.document.subtitle},
          {"snippet", hit.document.snippet},   {"relevance", hit.relevance}};
}

}  // namespace

void register_search_routes(http::Router& router, Services& services) {
  router.add({
      .method = "GET",
      .pattern = "/api/search",
      .tag = "search",
      .summary = "Workspace search",
      .description = "Full-text search over jobs, studios, résumés, skills, cover letters, portfolio projects, "
                     "interview sessions and automation runs, best match first. Queries under two characters "
                     "return no results.",
      .params = {{.name = "q", .description = "the words to find", .example = "unreal", .required = true},
                 {.name = "limit", .description = "at most this many results (1–100, default 20)", .example = "20"}},
      .response_example = {{"results",
                            {{{"type", "jobs"}, {"id", "5f0c…"}, {"title", "Gameplay Programmer"},
                              {"subtitle", "Example Studio"}, {"snippet", "Unreal Engine 5, C++"},
                              {"relevance", 3.2}}}}},
      .handler =
          [&services](const http::Request& request) {
            int limit = limit_param(request, 20, 100);
            std::string query = request.query.get("q").value_or("");
            auto first = query.find_first_not_of(" \t\r\n");
            auto last = query.find_last_not_of(" \t\r\n");
            http::Json results = http::Json::array();
            if (first != std::string::npos && last - first + 1 >= 2)
              for (const auto& hit : domain::index_search(services.db, query, limit)) results.push_back(hit_json(hit));
            return http::json_response({{"results", results}});
          },
  });
  router.add({
      .method = "GET",
      .pattern = "/api/search/autocomplete",
      .tag = "search",
      .summary = "Search suggestions",
      .description = "Titles and names that have a word starting with the prefix, as a list of {text, type}.",
      .params = {{.name = "prefix", .description = "what the user has typed", .example = "gam", .required = true},
                 {.name = "limit", .description = "at most this many suggestions (1–50, default 8)", .example = "8"}},
      .response_example = http::Json::array({{{"text", "Gameplay Programmer"}, {"type", "jobs"}}}),
      .handler =
          [&services](const http::Request& request) {
            int limit = limit_param(request, 8, 50);
            http::Json list = http::Json::array();
            for (const auto& suggestion :
                 domain::index_autocomplete(services.db, request.query.get("prefix").value_or(""), limit))
              list.push_back({{"text", suggestion.text}, {"type", suggestion.type}});
            return http::json_response(list);
          },
  });
}

}  // namespace tully::api
