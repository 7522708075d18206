/*
 * Checks Router::match against one fixed route table. A literal segment wins over a parameter in
 * the same position, and a path is percent-decoded before matching. A parameter whose decoded
 * value would reach outside its one segment is refused with bad_parameter, while an undecodable
 * escape is simply not found. When only the method is wrong, the result lists the methods that the
 * matching pattern does allow. Each test reads the returned match, error and allowed fields.
 */
#include "http/router.hpp"

#include <gtest/gtest.h>

namespace tully::http {
namespace {

// Parameter and literal routes of the same shape are added in both orders: {id} before saved for
// jobs, {id} before analytics for studios. This shows that literal-first does not depend on
// insertion order. /api/{group}/analytics puts a parameter in the middle of the pattern.
Router sample_router() {
  Router router;
  auto add = [&](std::string method, std::string pattern) {
    router.add({.method = method, .pattern = pattern, .tag = "t", .handler = [](const Request&) { return Response{}; }});
  };
  add("GET", "/api/jobs/{id}");
  add("GET", "/api/jobs/saved");
  add("DELETE", "/api/jobs/save/{jobId}");
  add("POST", "/api/gamification/challenges/{id}/complete");
  add("GET", "/api/{group}/analytics");
  add("GET", "/api/studios/{id}");
  add("GET", "/api/studios/analytics");
  add("PUT", "/api/studios/{id}");
  return router;
}

struct MatchCase {
  const char* method;
  const char* path;
  // A nullptr pattern means the case expects no match. param and value are only checked when a
  // parameter is given.
  const char* pattern;  // nullptr: no match
  const char* param = nullptr;
  const char* value = nullptr;
};

TEST(Router, MatchesLiteralsBeforeParametersAndDecodesParameters) {
  Router router = sample_router();
  // Among these cases, HEAD is served by the GET route, and %2B decodes to a literal plus sign.
  // Paths that are too short, too long, empty or lack the leading slash match nothing.
  const MatchCase cases[] = {
      {"GET", "/api/jobs/saved", "/api/jobs/saved"},
      {"GET", "/api/jobs/abc-123", "/api/jobs/{id}", "id", "abc-123"},
      {"HEAD", "/api/jobs/abc", "/api/jobs/{id}", "id", "abc"},
      {"GET", "/api/jobs/a%20b", "/api/jobs/{id}", "id", "a b"},
      {"GET", "/api/jobs/sav%65d", "/api/jobs/saved"},  // a literal matches after decoding
      {"DELETE", "/api/jobs/save/j%2B1", "/api/jobs/save/{jobId}", "jobId", "j+1"},
      {"POST", "/api/gamification/challenges/c1/complete", "/api/gamification/challenges/{id}/complete", "id", "c1"},
      {"GET", "/api/studios/analytics", "/api/studios/analytics"},
      {"GET", "/api/portfolio/analytics", "/api/{group}/analytics", "group", "portfolio"},
      {"GET", "/api/studios/s1", "/api/studios/{id}", "id", "s1"},
      {"GET", "/api/jobs", nullptr},
      {"GET", "/api/jobs/a/b", nullptr},
      {"GET", "", nullptr},
      {"GET", "api/jobs/x", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    auto result = router.match(c.method, c.path);
    if (!c.pattern) {
      EXPECT_FALSE(result.match);
      continue;
    }
    ASSERT_TRUE(result.match);
    EXPECT_EQ(result.match->route->pattern, c.pattern);
    if (c.param) EXPECT_EQ(result.match->params.at(c.param), c.value);
  }
}

// Encoded or plain dot segments, an encoded slash or backslash, an encoded NUL, and an empty final
// segment are all refused as bad_parameter. An invalid escape such as %zz is reported as not_found
// instead.
TEST(Router, RefusesParametersThatEscapeOneSegment) {
  Router router = sample_router();
  for (const char* path : {"/api/jobs/%2E%2E", "/api/jobs/..", "/api/jobs/.", "/api/jobs/a%2Fb", "/api/jobs/a%5Cb",
                           "/api/jobs/%00", "/api/jobs/"}) {
    SCOPED_TRACE(path);
    auto result = router.match("GET", path);
    EXPECT_FALSE(result.match);
    EXPECT_EQ(result.error, MatchError::bad_parameter);
  }
  EXPECT_EQ(router.match("GET", "/api/jobs/%zz").error, MatchError::not_found);
}

// The path matches /api/studios/{id}, which only has GET and PUT routes. allowed joins those
// methods with ", " in the order the routes were added.
TEST(Router, ReportsTheMethodsAPathAllows) {
  Router router = sample_router();
  auto result = router.match("PATCH", "/api/studios/s1");
  EXPECT_FALSE(result.match);
  EXPECT_EQ(result.error, MatchError::method_not_allowed);
  EXPECT_EQ(result.allowed, "GET, PUT");
}

}  // namespace
}  // namespace tully::http
