/*
 * Serves workspace search and autocomplete. Both read an optional limit that is range-checked,
 * answer nothing for input under two non-blank characters, then ask the search index. Search maps
 * each hit to a flat object. Autocomplete puts index suggestions first, then enabled job-taxonomy
 * labels and synonyms from the settings, dropping case-insensitive duplicates and stopping at the
 * limit.
 */
#include <charconv>
#include <set>

#include "api/routes.hpp"
#include "util/text.hpp"
#include "domain/search/search_index.hpp"

namespace tully::api {
namespace {

// An absent or empty limit gives the fallback. Otherwise the whole text must parse as an int from
// 1 to max: "20" gives 20, "20x" fails the end check, "0", "-5" and "101" (max 100) fail the
// range, and "+5" or an overflowing number set an error code. Each failure is refused with the
// limit field named.
int limit_param(const http::Request& request, int fallback, int max) {
  auto text = request.query.get("limit");
  if (!text || text->empty()) return fallback;
  int value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size() || value < 1 || value > max)
    http::fail_invalid("limit must be a whole number from 1 to " + std::to_string(max) + ".", {{"field", "limit"}});
  return value;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  // The length check comes first, so the substr always has the prefix's length. Only ASCII letters
  // fold case, so "Gameplay" matches "gam", but other letters must match exactly.
  return prefix.size() <= text.size() && iequals_ascii(text.substr(0, prefix.size()), prefix);
}

// The job taxonomy's enabled keyword labels and synonyms that start with the prefix: what the user is likely to
// search for even before the workspace holds a matching record.
std::vector<std::string> taxonomy_suggestions(const http::Json& settings, std::string_view prefix) {
  std::vector<std::string> texts;
  // Settings without jobTaxonomy, or whose keywords is not an array, give no taxonomy suggestions.
  const auto* taxonomy = settings.contains("jobTaxonomy") ? &settings.at("jobTaxonomy") : nullptr;
  if (!taxonomy || !taxonomy->contains("keywords") || !taxonomy->at("keywords").is_array()) return texts;
  for (const auto& keyword : taxonomy->at("keywords")) {
    // Entries that are not objects are skipped. A keyword without an enabled member counts as
    // enabled.
    if (!keyword.is_object() || !keyword.value("enabled", true)) continue;
    std::vector<std::string> candidates;
    if (keyword.contains("label") && keyword.at("label").is_string()) candidates.push_back(keyword.at("label"));
    if (keyword.contains("synonyms") && keyword.at("synonyms").is_array())
      for (const auto& synonym : keyword.at("synonyms"))
        if (synonym.is_string()) candidates.push_back(synonym);
    // The label is checked before its synonyms, and each candidate is moved out because the list
    // is local to this keyword.
    for (auto& text : candidates)
      if (starts_with_ignoring_case(text, prefix)) texts.push_back(std::move(text));
  }
  return texts;
}

http::Json hit_json(const domain::SearchHit& hit) {
  // The hit's stored document fields are copied as they are, plus the index's relevance score.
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
            // The limit is parsed first, so a bad limit is refused even when q is too short to
            // search.
            int limit = limit_param(request, 20, 100);
            std::string query = request.query.get("q").value_or("");
            // Length is measured from the first to the last non-whitespace character: "  a " spans
            // 1 and returns nothing, " ab" spans 2 and searches. The untrimmed query is what
            // reaches index_search.
            auto first = query.find_first_not_of(" \t\r\n");
            auto last = query.find_last_not_of(" \t\r\n");
            http::Json results = http::Json::array();
            if (first != std::string::npos && last - first + 1 >= 2)
              for (const auto& hit : domain::index_search(services.db, query, limit)) results.push_back(hit_json(hit));
            // Even a too-short query answers with an object holding an empty results array.
            return http::json_response({{"results", results}});
          },
  });
  router.add({
      .method = "GET",
      .pattern = "/api/search/autocomplete",
      .tag = "search",
      .summary = "Search suggestions",
      .description = "Titles and names in the workspace that have a word starting with the prefix (type: their "
                     "entity kind), then job taxonomy keywords and synonyms starting with it (type \"keyword\"), as "
                     "a list of {text, type}. Prefixes under two characters give an empty list.",
      .params = {{.name = "prefix", .description = "what the user has typed", .example = "gam", .required = true},
                 {.name = "limit", .description = "at most this many suggestions (1–50, default 8)", .example = "8"}},
      .response_example = http::Json::array({{{"text", "Gameplay Programmer"}, {"type", "jobs"}}}),
      .handler =
          [&services](const http::Request& request) {
            int limit = limit_param(request, 8, 50);
            // The prefix is trimmed before both the length check and the lookups.
            std::string prefix = trim(request.query.get("prefix").value_or(""));
            http::Json list = http::Json::array();
            // The answer is a bare array, not wrapped in an object as search's results are.
            if (prefix.size() < 2) return http::json_response(list);
            std::set<std::string> seen;
            // seen holds lowercased texts, so "Unreal" from the index and "unreal" from the
            // taxonomy give one entry, and the first one keeps its type. The size check runs
            // first, so nothing is recorded once the list is full.
            auto add = [&](const std::string& text, std::string_view type) {
              std::string key = to_lower_ascii(text);
              if (static_cast<int>(list.size()) < limit && seen.insert(key).second)
                list.push_back({{"text", text}, {"type", type}});
            };
            // The index is asked for at most limit suggestions, and taxonomy texts come after, so
            // workspace records fill the slots before keywords.
            for (const auto& suggestion : domain::index_autocomplete(services.db, prefix, limit))
              add(suggestion.text, suggestion.type);
            // Taxonomy texts use the type "keyword". They only fill slots the index left free.
            for (const auto& text : taxonomy_suggestions(services.workspace.settings(), prefix)) add(text, "keyword");
            return http::json_response(list);
          },
  });
}

}  // namespace tully::api
