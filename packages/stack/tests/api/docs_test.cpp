/*
 * Checks the served OpenAPI document against the router's own route table: the number of
 * operations must match, and each route needs its tag, a summary, an operationId, examples on its
 * parameters, a declared path parameter for each placeholder in its pattern, and a JSON body
 * example on PUT and PATCH. It then checks the HTML rendering of the same reference.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

TEST(ApiReference, DocumentsEveryRouteWithTagsParametersAndBodyExamples) {
  KeyedStack stack("tully-docs");
  auto result = stack.client.get("/api/docs/api/json");
  ASSERT_EQ(result.status, 200);
  auto document = result.json();
  EXPECT_TRUE(document.at("openapi").get<std::string>().starts_with("3.1"));
  // The document is served bare, not inside the data or error envelope.
  EXPECT_FALSE(document.contains("data"));
  EXPECT_FALSE(document.contains("error"));

  const auto& routes = stack.running.stack->services().routes->routes();
  size_t operations = 0;
  // Sums the methods under each path; the total must equal the number of registered routes.
  for (const auto& [path, item] : document.at("paths").items()) operations += item.size();
  EXPECT_EQ(operations, routes.size());

  for (const auto& route : routes) {
    std::string method = route.method;
    // OpenAPI keys operations by lower-case method names.
    for (auto& c : method) c = static_cast<char>(std::tolower(c));
    SCOPED_TRACE(route.method + " " + route.pattern);
    // /api, and the OpenAI-compatible /v1 surface.
    ASSERT_TRUE(route.pattern.starts_with("/api/") || route.pattern.starts_with("/v1/"));
    const auto& op = document.at("paths").at(route.pattern).at(method);
    EXPECT_EQ(op.at("tags").at(0), route.tag);
    EXPECT_FALSE(op.at("summary").get<std::string>().empty());
    EXPECT_FALSE(op.at("operationId").get<std::string>().empty());
    std::set<std::string> path_params;
    if (op.contains("parameters"))
      for (const auto& p : op.at("parameters")) {
        EXPECT_TRUE(p.contains("example"));
        if (p.at("in") == "path") path_params.insert(p.at("name"));
      }
    // Captures the name inside each brace pair, so /api/cover-letters/{id} yields id.
    std::regex placeholder(R"(\{([^}]+)\})");
    for (std::sregex_iterator it(route.pattern.begin(), route.pattern.end(), placeholder), end; it != end; ++it)
      EXPECT_TRUE(path_params.count((*it)[1].str())) << (*it)[1].str();
    if (route.method == "PUT" || route.method == "PATCH")
      EXPECT_TRUE(op.at("requestBody").at("content").at("application/json").contains("example"));
  }

  auto html = stack.client.get("/api/docs/api");
  ASSERT_EQ(html.status, 200);
  EXPECT_TRUE(html.header("content-type").starts_with("text/html"));
  // The HTML page must contain no script tag.
  EXPECT_EQ(html.body.find("<script"), std::string::npos);
  EXPECT_NE(html.body.find("/api/auth/rotate"), std::string::npos);
}

}  // namespace
}  // namespace tully::testing
