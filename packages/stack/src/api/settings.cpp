/*
 * Registers the settings and profile routes; each handler is a thin adapter between HTTP and the
 * WorkspaceState held in Services. Request bodies are parsed with http::body_object and passed to
 * one WorkspaceState call, and the result is serialised with http::json_response. Validation,
 * merging, keyring access and transactions all happen inside WorkspaceState, and their errors
 * propagate out of the handler as thrown failures. The handlers capture the workspace by
 * reference, so it must outlive the router. The descriptions, examples and schemas given to
 * router.add are what the API reference shows for each route.
 */
#include "api/routes.hpp"
#include "domain/workspace/workspace_state.hpp"

namespace tully::api {
namespace {

using http::Json;

// Parsed once during static initialisation and used as the request example of PUT /api/settings; a
// malformed literal would make nlohmann::json throw before main runs.
const Json kSettingsExample = Json::parse(R"({
  "theme": "business",
  "language": "en-US",
  "notifications": {"achievements": true, "dailyChallenges": true, "levelUp": true, "jobAlerts": false}
})");

}  // namespace

void register_settings_routes(http::Router& router, Services& services) {
  // Capturing this reference by reference binds the lambdas to the WorkspaceState object itself,
  // not to the Services struct, so only the workspace has to stay alive while routes can be
  // called.
  auto& state = services.workspace;
  router.add({
      .method = "GET",
      .pattern = "/api/settings",
      .tag = "settings",
      .summary = "Workspace settings",
      .description = "The full settings record with every default. Stored credentials are never returned: each "
                     "stored provider key appears as a fixed mask, and the has… flags say which secrets are stored. "
                     "secretsState is locked while the keyring holding the workspace key does not give it: stored "
                     "credentials keep their flags, and every use or new credential is refused with secrets_locked "
                     "until the keyring is unlocked.",
      .response_example = {{"id", "default"}, {"theme", "corporate"}, {"preferredProvider", "local"},
                           {"hasOpenaiKey", false}, {"hasLocalKey", true}, {"secretsState", "available"}},
      .response_schema = domain::settings_view_schema(),
      .handler =
          [&state](const http::Request&) {
            // The response is built by hand rather than with json_response, so the JSON content
            // type has to be set here explicitly.
            http::Response response;
            response.headers.set("Content-Type", "application/json; charset=utf-8");
            // The body is the already serialised public text from public_settings_text, sent as
            // is; masking and the has… flags come from that text, not from this handler.
            response.body = *state.public_settings_text();
            return response;
          },
  });
  router.add({
      .method = "PUT",
      .pattern = "/api/settings",
      .tag = "settings",
      .summary = "Update settings",
      .description = "Merges the given members into the stored settings: records member by member, lists and "
                     "free-form maps replaced. Invalid values are refused with 422 and the fields at fault.",
      .request_example = kSettingsExample,
      .response_example = {{"id", "default"}, {"theme", "business"}},
      .request_schema = domain::settings_body_schema(),
      .response_schema = domain::settings_view_schema(),
      .blocking = true,  // a body with a credential may have to ask a locked keyring again (bounded, 2 s)
      .handler = [&state](const http::Request& request) {
        // The whole body object goes to update_settings, which performs the member-by-member merge
        // and raises the 422 with the fields at fault; whatever it returns becomes the answer.
        return http::json_response(state.update_settings(http::body_object(request)));
      },
  });
  router.add({
      .method = "PUT",
      .pattern = "/api/settings/api-keys",
      .tag = "settings",
      .summary = "Store provider credentials",
      .description = "Stores the local model endpoint and name and any of the provider keys and the SMTP password, "
                     "encrypted at rest. An absent, blank or masked key leaves the stored one; an empty "
                     "emailTransportPassword deletes it.",
      .request_example = {{"localModelEndpoint", "http://localhost:11434/v1"}, {"localModelName", "llama3.2"},
                          {"openaiApiKey", "sk-…"}},
      .response_example = {{"id", "default"}, {"hasOpenaiKey", true}, {"openaiApiKey", "********"}},
      .blocking = true,  // may have to ask a locked keyring again (bounded, 2 s)
      .handler = [&state](const http::Request& request) {
        // Keeping, replacing or deleting each credential is decided inside update_api_keys; the
        // handler only passes the parsed body and serialises the result.
        return http::json_response(state.update_api_keys(http::body_object(request)));
      },
  });
  router.add({
      .method = "POST",
      .pattern = "/api/settings/test-api-key",
      .tag = "settings",
      .summary = "Test a provider connection",
      .description = "Contacts the provider with the given key (for local: the endpoint URL) and reports a "
                     "diagnostic code and the models it lists. A blank or masked key tests the stored one. A "
                     "rejected key is a result (valid: false), not an error status.",
      .request_example = {{"provider", "local"}, {"key", "http://localhost:11434/v1"}, {"model", "llama3.2"}},
      .response_example = {{"valid", true}, {"provider", "local"}, {"diagnosticCode", "healthy"},
                            {"message", "Local model endpoint is reachable."},
                            {"availableModels", {"llama3.2"}}, {"selectedModel", "llama3.2"}},
      .blocking = true,
      .handler = [&state](const http::Request& request) {
        // A rejected key comes back as a normal result object from test_api_key, so this handler
        // answers 200 either way; only failures thrown by test_api_key change the status.
        return http::json_response(state.test_api_key(http::body_object(request)));
      },
  });
  router.add({
      .method = "PUT",
      .pattern = "/api/settings/job-taxonomy",
      .tag = "settings",
      .summary = "Replace the job taxonomy",
      .description = "Replaces the keyword clusters and studio classification rules used for enrichment, matching "
                     "and autocomplete.",
      .request_example = Json::parse(R"({
        "keywords": [{"id": "kw-unreal", "category": "technology", "label": "Unreal Engine",
                      "synonyms": ["UE5"], "sortOrder": 0, "enabled": true}],
        "studioRules": [{"id": "rule-indie", "studioType": "Indie", "keyword": "indie", "sortOrder": 0, "enabled": true}]
      })"),
      .response_example = {{"id", "default"}},
      .handler = [&state](const http::Request& request) {
        // This route is not marked blocking, unlike the credential routes above, so
        // update_job_taxonomy is expected to finish without waiting on the keyring or the network.
        return http::json_response(state.update_job_taxonomy(http::body_object(request)));
      },
  });
  router.add({
      .method = "GET",
      .pattern = "/api/settings/export",
      .tag = "settings",
      .summary = "Export the workspace",
      .description = "A versioned backup document of the workspace data: settings without secrets, the profile and "
                     "every feature's records. Access keys and credentials are never included.",
      .response_example = {{"format", "tullyforge-workspace"}, {"version", "1"},
                           {"exportedAt", "2026-01-01T00:00:00.000Z"}, {"settings", Json::object()},
                           {"profile", Json::object()}},
      .handler =
          [&state](const http::Request&) {
            // The backup is the document built by export_workspace, which includes the sections
            // registered with add_section.
            auto response = http::json_response(state.export_workspace());
            // The attachment disposition makes a browser save the JSON under this file name
            // instead of displaying it.
            response.headers.set("Content-Disposition", "attachment; filename=\"tully-workspace-backup.json\"");
            return response;
          },
  });
  router.add({
      .method = "POST",
      .pattern = "/api/settings/import",
      .tag = "settings",
      .summary = "Import a workspace backup",
      .description = "Validates the whole document first, then replaces the sections it contains in one "
                     "transaction. A backup from a newer version is refused with 422.",
      .request_example = {{"format", "tullyforge-workspace"}, {"version", "1"},
                          {"exportedAt", "2026-01-01T00:00:00.000Z"}, {"profile", {{"name", "Alex"}}}},
      .response_example = {{"success", true}},
      .max_body = 64u << 20,
      .handler =
          [&state](const http::Request& request) {
            // import_workspace returns nothing here; if it throws, the next line is never reached,
            // so success true is only sent once the import has returned normally.
            state.import_workspace(http::body_object(request));
            return http::json_response({{"success", true}});
          },
  });
}

// Registers the single-profile routes; the profile record is created and normalised by
// WorkspaceState, never here.
void register_profile_routes(http::Router& router, Services& services) {
  auto& state = services.workspace;
  // Built once when the routes are registered and shared as the response example of both profile
  // routes.
  const Json example = {{"id", "default"}, {"name", "Alex Doe"}, {"email", "alex@example.com"},
                        {"currentRole", "Gameplay Programmer"}, {"technicalSkills", {"C++", "Unreal Engine"}},
                        {"softSkills", {"Mentoring"}}, {"gamingExperience", Json::object()},
                        {"careerGoals", Json::object()}};
  router.add({
      .method = "GET",
      .pattern = "/api/user/profile",
      .tag = "user",
      .summary = "User profile",
      .description = "The one user profile of this installation; a default record before the first save.",
      .response_example = example,
      .handler = [&state](const http::Request&) { return http::json_response(state.profile()); },
  });
  router.add({
      .method = "PUT",
      .pattern = "/api/user/profile",
      .tag = "user",
      .summary = "Update the user profile",
      .description = "Merges the given members into the stored profile; a member sent as an empty string is "
                     "cleared. Answers the full normalised profile.",
      .request_example = {{"name", "Alex Doe"}, {"currentRole", "Gameplay Programmer"}},
      .response_example = example,
      .handler = [&state](const http::Request& request) {
        // Clearing members sent as empty strings and normalising the result are done by
        // update_profile, which also returns the full record that is answered.
        return http::json_response(state.update_profile(http::body_object(request)));
      },
  });
}

}  // namespace tully::api
