// Studio directory routes: list with filters, one, create, update, delete, analytics and the AI brief. The rules
// and their SQL live in domain/studios/.
#include "api/routes.hpp"
#include "domain/studios/analytics.hpp"
#include "domain/studios/enrichment.hpp"
#include "domain/studios/store.hpp"
#include "http/ordered_body.hpp"
#include "util/text.hpp"

namespace tully::api {

using http::Json;

namespace {

// Measured in UTF-8 characters with utf8_length, not in bytes, after trimming; the error text in
// query_text spells out 200, so changing this value means changing that message too.
constexpr std::size_t kQueryTextLimit = 200;

// A function-local static, so the JSON is parsed on the first call only and then shared by the
// list, single, create, update and analyze examples.
const Json& studio_example() {
  static const Json example = Json::parse(R"({
    "id": "0b8f5a52-6d0e-4d5b-9f3e-2c7a1d9e4b10", "name": "Northwind Games",
    "website": "https://northwind.example", "careersUrl": "https://northwind.example/careers",
    "location": "Montréal, Canada", "size": "200-999", "type": "AAA", "category": "AAA", "founded": 2009,
    "description": "Developer of co-op action games.", "games": ["Harbor Lights"],
    "technologies": ["Unreal Engine", "C++"], "commonRoles": ["Gameplay Programmer"], "benefits": [],
    "culture": {"values": ["Craft"], "workStyle": "Small strike teams"}, "remoteWork": true,
    "enrichment": {"summary": "A co-op action studio hiring engine and gameplay programmers.",
                   "hiringSignals": ["Gameplay Programmer openings"], "interviewFocusAreas": ["C++ and UE5"],
                   "candidatePitchAngles": ["Shipped co-op features"], "provider": "local", "model": "llama3.2",
                   "updatedAt": "2026-03-02T10:00:00.000Z"},
    "origin": "user", "createdAt": "2026-03-01T09:00:00.000Z", "updatedAt": "2026-03-02T10:00:00.000Z"
  })");
  return example;
}

// Starts with a space because it is appended directly after a sentence ending in a full stop in
// the POST and PUT descriptions.
const char* kStudioRules =
    " name is required (1–200 characters); website, logo and careersUrl must be http(s) addresses; location, "
    "size, type and region at most 200 characters; description and interviewStyle at most 5,000; category one of "
    "AAA, Indie, Mobile, VR/AR, Platform, Esports, International; founded a year from 1800 to 2100; games, "
    "technologies, commonRoles, benefits and culture.values lists of at most 50 texts of 200 characters; culture "
    "{values, workStyle, environment}; remoteWork a boolean. Texts are trimmed. A bad field is a 422 naming it.";

// A missing parameter reads as an empty string. Surrounding whitespace is trimmed before the
// length check, so "  co-op  " becomes "co-op" and only its 5 characters count. A value that is
// too long throws through fail_invalid with the parameter name as the field.
std::string query_text(const http::Request& request, const char* name) {
  std::string text = trim(request.query.get(name).value_or(""));
  if (utf8_length(text) > kQueryTextLimit)
    http::fail_invalid(std::string(name) + " must be at most 200 characters.", {{"field", name}});
  return text;
}

// The first three members are filled in order q, type, size, and the remote member is left empty,
// which means no remote filter.
domain::StudioFilter read_filter(const http::Request& request) {
  domain::StudioFilter filter{query_text(request, "q"), query_text(request, "type"), query_text(request, "size"), {}};
  // remote is lowercased first, so "TRUE" and "True" match "true". Because it goes through
  // query_text, it is also trimmed and limited to 200 characters.
  const std::string remote = to_lower_ascii(query_text(request, "remote"));
  if (remote == "true" || remote == "1") filter.remote = true;
  else if (remote == "false" || remote == "0") filter.remote = false;
  else if (!remote.empty()) http::fail_invalid("remote must be true or false.", {{"field", "remote"}});
  return filter;
}

}  // namespace

void register_studio_routes(http::Router& router, Services& services) {
  router.add({
      .method = "GET",
      .pattern = "/api/studios",
      .tag = "studios",
      .summary = "Search the studio directory",
      .description = "Every studio matching the optional filters, ordered by name ignoring case: q (a part of the "
                     "name, description or location, any case), type and size (exact), remote (true: only "
                     "remote-friendly studios; false: only the others). Texts at most 200 characters; a bad "
                     "parameter is a 422 naming it.",
      .params = {{.name = "q", .description = "a part of the name, description or location", .example = "co-op"},
                 {.name = "type", .description = "only this type", .example = "AAA"},
                 {.name = "size", .description = "only this size band", .example = "200-999"},
                 {.name = "remote", .description = "true or false", .example = "true"}},
      .response_example = Json::array({studio_example()}),
      .handler = [&services](const http::Request& request) {
        // The filter is read before the database is touched, so a bad parameter fails without
        // running a query.
        const auto filter = read_filter(request);
        // ordered_json keeps the members in the order studio_record produces them, so the answer's
        // member order stays stable.
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        // The name ordering and the filtering are done by list_studios; each studio is converted
        // with the same studio_record used by the single-studio routes.
        for (const auto& studio : domain::list_studios(services.db, filter)) list.push_back(domain::studio_record(studio));
        return http::ordered_json_response(list);
      },
  });
  router.add({
      .method = "GET",
      .pattern = "/api/studios/analytics",
      .tag = "studios",
      .summary = "Directory figures",
      .description = "{totalStudios, byType, bySize, remoteWorkStudios, topTechnologies}. A blank type counts as "
                     "\"Unknown\" and a blank size as \"N/A\", so byType and bySize each sum to totalStudios; both "
                     "are ordered by count, then name. topTechnologies: the 10 technologies most studios list, by "
                     "count, then name.",
      .response_example = {{"totalStudios", 3},
                           {"byType", {{"AAA", 2}, {"Unknown", 1}}},
                           {"bySize", {{"1000+", 2}, {"N/A", 1}}},
                           {"remoteWorkStudios", 1},
                           {"topTechnologies", Json::array({{{"name", "Unreal Engine"}, {"count", 2}}})}},
      .handler = [&services](const http::Request&) {
        // The grouping of blank type and size values, the sorting and the limit of 10 technologies
        // are all computed in studio_analytics.
        return http::ordered_json_response(domain::studio_analytics(services.db));
      },
  });
  router.add({
      .method = "GET",
      .pattern = "/api/studios/{id}",
      .tag = "studios",
      .summary = "One studio",
      .description = "404 \"Studio not found.\" for an unknown id.",
      .response_example = studio_example(),
      .handler = [&services](const http::Request& request) {
        // Nothing here checks the id, so the 404 for an unknown id has to come from load_studio
        // before studio_record runs.
        return http::ordered_json_response(domain::studio_record(domain::load_studio(services.db, request.param("id"))));
      },
  });
  router.add({
      .method = "POST",
      .pattern = "/api/studios",
      .tag = "studios",
      .summary = "Add a studio",
      .description = std::string("Adds a studio (origin user) and answers 201 with the record.") + kStudioRules,
      .request_example = {{"name", "Northwind Games"}, {"website", "https://northwind.example"},
                          {"type", "AAA"}, {"size", "200-999"}, {"remoteWork", true}},
      .response_example = studio_example(),
      .handler = [&services](const http::Request& request) {
        // create_studio validates the body against the rules in kStudioRules and sets the origin;
        // the handler only converts the result and answers with status 201.
        const auto created = domain::create_studio(services.db, http::body_object(request));
        return http::ordered_json_response(domain::studio_record(created), 201);
      },
  });
  router.add({
      .method = "PUT",
      .pattern = "/api/studios/{id}",
      .tag = "studios",
      .summary = "Update a studio",
      .description = std::string("Merges the members sent into the studio: a member replaces its field, \"\" or "
                                 "null clears it (name cannot be cleared), a member not sent is kept. Sets "
                                 "updatedAt and answers the record.") +
                     kStudioRules,
      .request_example = {{"size", "500+"}, {"careersUrl", "https://northwind.example/jobs"}, {"region", nullptr}},
      .response_example = studio_example(),
      .handler = [&services](const http::Request& request) {
        // Merging the body, clearing fields and setting updatedAt are done by update_studio; an
        // unknown id and invalid fields fail there.
        const auto saved = domain::update_studio(services.db, request.param("id"), http::body_object(request));
        return http::ordered_json_response(domain::studio_record(saved));
      },
  });
  router.add({
      .method = "DELETE",
      .pattern = "/api/studios/{id}",
      .tag = "studios",
      .summary = "Delete a studio",
      .description = "Removes the studio and its search entry. A seeded studio is remembered as deleted and never "
                     "seeded again.",
      .response_example = {{"success", true}, {"id", "0b8f5a52-6d0e-4d5b-9f3e-2c7a1d9e4b10"}},
      .handler = [&services](const http::Request& request) {
        // The id is read from the path parameter and echoed in the answer; the delete does not
        // return a record to take it from.
        const std::string& id = request.param("id");
        // Removing the search entry and remembering deleted seeded studios both happen inside
        // delete_studio.
        domain::delete_studio(services.db, id);
        return http::json_response({{"success", true}, {"id", id}});
      },
  });
  router.add({
      .method = "POST",
      .pattern = "/api/studios/{id}/analyze",
      .tag = "studios",
      .summary = "Write the studio's AI brief",
      .description = "Asks the AI (purpose scrapeEnrichment) for a brief of the studio from its directory entry, "
                     "stores it as enrichment {summary, hiringSignals, interviewFocusAreas, candidatePitchAngles "
                     "(at most 4 each), provider, model, updatedAt} and answers the updated studio. No usable AI "
                     "provider is a 409 ai_not_configured; a provider failure or an unusable reply is a 502 "
                     "ai_provider_failed (details.kind bad_response for the reply), and the studio is unchanged.",
      .request_example = Json::object(),
      .response_example = studio_example(),
      .blocking = true,
      .handler = [&services](const http::Request& request) {
        // Marked blocking because analyze_studio waits for the AI gateway's reply. The 409 and 502
        // outcomes described above are raised inside analyze_studio, which leaves the stored
        // studio untouched in those cases.
        return http::ordered_json_response(
            domain::studio_record(domain::analyze_studio(services.db, services.ai, request.param("id"))));
      },
  });
}

}  // namespace tully::api
