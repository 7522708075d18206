/*
 * Rewrites the service's own error bodies into OpenAI's error object. The error type is chosen
 * from the HTTP status by error_type.
 */
#include "http/openai_errors.hpp"

namespace tully::http {
namespace {

std::string_view error_type(int status) {
  switch (status) {
    case 401:
      return "invalid_request_error";
    case 403:
      return "permission_error";
    case 404:
      return "invalid_request_error";
    case 409:
      return "invalid_request_error";
    case 429:
      return "rate_limit_error";
    case 502:
      return "upstream_error";
    default:
      // Statuses that are not listed map by class: 500 and above become server_error, and the rest
      // become invalid_request_error.
      return status >= 500 ? "server_error" : "invalid_request_error";
  }
}

}  // namespace

bool is_openai_path(std::string_view path) { return path == "/v1" || path.starts_with("/v1/"); }

void to_openai_error(Response& response) {
  if (response.status < 400) return;
  // Parsing with exceptions off gives a discarded value on bad JSON. That value is not an object,
  // so the body stays as it is. A body already converted has an object under error and is also
  // left alone.
  Json body = Json::parse(response.body, nullptr, false);
  if (!body.is_object() || !body.contains("error") || !body["error"].is_string()) return;

  std::string code = body["error"].get<std::string>();
  if (response.status == 401) code = "invalid_api_key";  // what the SDKs and their users look for
  Json param = nullptr;
  const Json& details = body.contains("details") ? body["details"] : Json(nullptr);
  if (details.is_object()) {
    // details.param is preferred over details.field. When neither is a string, param stays null.
    if (details.contains("param") && details["param"].is_string()) {
      param = details["param"];
    } else if (details.contains("field") && details["field"].is_string()) {
      param = details["field"];
    }
  }
  Json error = {{"message", body.value("message", std::string("The request failed."))},
                {"type", error_type(response.status)},
                {"param", param},
                {"code", code}};
  // The replace handler substitutes invalid UTF-8 instead of throwing while the body is dumped.
  response.body = Json{{"error", std::move(error)}}.dump(-1, ' ', false, Json::error_handler_t::replace);
  response.headers.set("Content-Type", "application/json");
}

}  // namespace tully::http
