/*
 * Turns the router's route table into an OpenAPI 3.1 JSON document and renders that document as
 * static HTML. openapi_document walks every route and builds one operation each through operation.
 * That function derives the operation id, parameters, request body and responses from the Route
 * fields, and takes path parameters from the braces in the pattern. openapi_html reads back only
 * the finished document, groups operations by their first tag and escapes every piece of text it
 * prints.
 */
#include "http/openapi.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "util/text.hpp"

namespace tully::http {
namespace {

// Collects the name between each '{' and the next '}': "/api/jobs/{id}/files/{name}" gives id and
// name.
std::vector<std::string> path_parameters(const std::string& pattern) {
  std::vector<std::string> names;
  size_t open = 0;
  while ((open = pattern.find('{', open)) != std::string::npos) {
    size_t close = pattern.find('}', open);
    names.push_back(pattern.substr(open + 1, close - open - 1));
    // The search resumes from the closing brace, so the next '{' found lies past this parameter.
    open = close;
  }
  return names;
}

// "GET /api/jobs/{id}/export" → "getJobsIdExport"
std::string operation_id(const Route& route) {
  // Starts from the lower-case method, skips the first four characters of the pattern and
  // capitalises the first character of each alphanumeric run.
  std::string id = to_lower_ascii(route.method);
  bool upper = true;
  for (char c : route.pattern.substr(std::min<size_t>(4, route.pattern.size()))) {
    if (!std::isalnum(static_cast<unsigned char>(c))) {
      upper = true;
      continue;
    }
    // Later characters of a run keep their case, and separators are dropped.
    id.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
    upper = false;
  }
  return id;
}

// The service's own error body: error and message are required strings, and details is left
// unconstrained.
Json error_schema() {
  return {{"type", "object"},
          {"required", {"error", "message"}},
          {"properties", {{"error", {{"type", "string"}}}, {"message", {{"type", "string"}}}, {"details", Json::object()}}}};
}

Json operation(const Route& route) {
  // The description falls back to the summary when the route gives none.
  Json op = {{"operationId", operation_id(route)},
             {"summary", route.summary},
             {"description", route.description.empty() ? route.summary : route.description},
             {"tags", {route.tag}},
             {"deprecated", false}};
  Json parameters = Json::array();
  // Pattern parameters come first, each a required string. Documented query or header parameters
  // follow them.
  for (const auto& name : path_parameters(route.pattern))
    parameters.push_back({{"name", name},
                          {"in", "path"},
                          {"required", true},
                          {"description", "the entity's id"},
                          {"example", "3f1a2b4c-5d6e-4f70-8a9b-0c1d2e3f4a5b"},
                          {"schema", {{"type", "string"}}}});
  for (const auto& param : route.params)
    parameters.push_back({{"name", param.name},
                          {"in", param.in},
                          {"required", param.required},
                          {"description", param.description},
                          {"example", param.example},
                          {"schema", {{"type", "string"}}}});
  // The parameters key is left out entirely when there are none.
  if (!parameters.empty()) op["parameters"] = parameters;
  // A request body is documented only when the route has an example. Its schema is the declared
  // one or, failing that, just "array" or "object" according to the example's kind.
  if (!route.request_example.is_null())
    op["requestBody"] = {{"required", true},
                         {"content",
                          {{"application/json",
                            {{"schema", !route.request_schema.is_null()
                                            ? route.request_schema
                                            : Json{{"type", route.request_example.is_array() ? "array" : "object"}}},
                             {"example", route.request_example}}}}}};
  Json ok = {{"description", "Success"}};
  if (!route.response_example.is_null())
    ok["content"] = {{"application/json", {{"example", route.response_example}}}};
  if (!route.response_schema.is_null()) ok["content"]["application/json"]["schema"] = route.response_schema;
  Json error = {{"description", "Error"}, {"content", {{"application/json", {{"schema", error_schema()}}}}}};
  // Every operation lists 200, 400 and 422. A 404 is added only when the pattern has a parameter
  // that could name a missing entity.
  op["responses"] = {{"200", ok}, {"400", error}, {"422", error}};
  if (!path_parameters(route.pattern).empty()) op["responses"]["404"] = error;
  // Key-protected routes reference the bearerAuth scheme declared under components and document a
  // 401. Other routes get an empty security list, which requires nothing.
  if (route.requires_key) {
    op["responses"]["401"] = {{"description", "Missing or invalid access key"}};
    op["security"] = Json::array({{{"bearerAuth", Json::array()}}});
  } else {
    op["security"] = Json::array();
  }
  return op;
}

// Escapes the five characters that could open a tag, start an entity or end a quoted attribute
// value.
std::string escape_html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

Json openapi_document(const Router& router, const std::string& title, const std::string& version) {
  Json paths = Json::object();
  // The std::set both removes duplicate tags and yields them in sorted order.
  std::set<std::string> tags;
  for (const auto& route : router.routes()) {
    // Routes sharing a pattern land in one path item, keyed by lower-case method. A repeated
    // method and pattern keeps the later operation.
    paths[route.pattern][to_lower_ascii(route.method)] = operation(route);
    tags.insert(route.tag);
  }
  Json tag_list = Json::array();
  for (const auto& tag : tags) tag_list.push_back({{"name", tag}});
  return {{"openapi", "3.1.0"},
          {"info",
           {{"title", title},
            {"description", "The local service stack's REST API. Every route except the health check, the access "
                            "status and the first key's creation needs `Authorization: Bearer <access key>`."},
            {"version", version}}},
          {"servers", {{{"url", "http://127.0.0.1:3000"}}}},
          {"tags", tag_list},
          {"paths", paths},
          {"components", {{"securitySchemes", {{"bearerAuth", {{"type", "http"}, {"scheme", "bearer"}}}}}}}};
}

std::string openapi_html(const Json& document) {
  // Maps each tag to its operations. std::map puts the sections in alphabetical order, and each
  // entry points into document, so the pointers are used only within this call.
  std::map<std::string, std::vector<std::pair<std::string, const Json*>>> by_tag;
  std::vector<std::string> order;
  // Each operation is filed under its first tag only and labelled "method path", for example "get
  // /api/jobs/{id}".
  for (const auto& [path, item] : document.at("paths").items())
    for (const auto& [method, op] : item.items())
      by_tag[op.at("tags").at(0).get<std::string>()].emplace_back(method + " " + path, &op);

  std::string title = escape_html(document.at("info").value("title", "API"));
  std::string html =
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + title +
      "</title><style>body{font:15px/1.5 system-ui,sans-serif;max-width:60rem;margin:2rem auto;padding:0 1rem;"
      "color:#222}h2{border-bottom:1px solid #ccc;margin-top:2rem}details{margin:.4rem 0;border:1px solid #ddd;"
      "border-radius:6px;padding:.4rem .8rem}summary{cursor:pointer}code,pre{font:13px ui-monospace,monospace}"
      "pre{background:#f5f5f5;padding:.6rem;overflow:auto}.m{font-weight:700;text-transform:uppercase;"
      "display:inline-block;min-width:4.5rem}</style></head><body><h1>" +
      title + "</h1><p>" + escape_html(document.at("info").value("description", "")) + "</p>";
  for (const auto& [tag, operations] : by_tag) {
    html += "<h2>" + escape_html(tag) + "</h2>";
    for (const auto& [label, op] : operations) {
      // The label splits at its first space, giving back the method and the path.
      auto space = label.find(' ');
      html += "<details><summary><span class=\"m\">" + escape_html(label.substr(0, space)) + "</span> <code>" +
              escape_html(label.substr(space + 1)) + "</code> — " + escape_html(op->value("summary", "")) +
              "</summary><p>" + escape_html(op->value("description", "")) + "</p>";
      if (op->contains("parameters")) {
        html += "<p>Parameters:</p><ul>";
        for (const auto& p : op->at("parameters"))
          html += "<li><code>" + escape_html(p.value("name", "")) + "</code> (" + escape_html(p.value("in", "")) +
                  ") " + escape_html(p.value("description", "")) + "</li>";
        html += "</ul>";
      }
      // requestBody is written by operation only together with an example, so the example lookup
      // finds one.
      if (op->contains("requestBody"))
        html += "<p>Body:</p><pre>" +
                escape_html(op->at("requestBody").at("content").at("application/json").at("example").dump(2)) + "</pre>";
      if (auto& ok = op->at("responses").at("200"); ok.contains("content"))
        html += "<p>Response:</p><pre>" + escape_html(ok.at("content").at("application/json").at("example").dump(2)) +
                "</pre>";
      html += "</details>";
    }
  }
  html += "</body></html>";
  return html;
}

}  // namespace tully::http
