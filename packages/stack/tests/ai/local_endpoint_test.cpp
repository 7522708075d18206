/*
 * Checks, row by row, that normalize_local_endpoint accepts only http or https URLs on a loopback
 * host and returns them in one canonical form, and that it returns nullopt for any other input.
 */
#include "ai/local_endpoint.hpp"

#include <gtest/gtest.h>

namespace tully::ai {
namespace {

struct EndpointCase {
  const char* input;
  // nullopt means the input must be refused. A value is the exact text the input must become.
  std::optional<std::string> expected;
};

TEST(LocalEndpoint, AcceptsOnlyLoopbackHttpInCanonicalForm) {
  // The accepted rows show four things: surrounding spaces are trimmed, the host is lower-cased,
  // trailing slashes are dropped, and a bare address may gain a path. The refused rows include
  // private LAN addresses, other schemes, credentials in the authority, a host that only begins
  // with localhost, no scheme, and no host.
  const EndpointCase cases[] = {
      {"http://localhost:11434/", "http://localhost:11434/v1"},
      {"  http://127.0.0.1:11434  ", "http://localhost:11434/v1"},
      {"http://localhost:11434/v1///", "http://localhost:11434/v1"},
      {"http://[::1]:8080", "http://[::1]:8080"},
      {"https://127.0.0.1:8443/api/v1/", "https://127.0.0.1:8443/api/v1"},
      {"http://LOCALHOST:1234/v1", "http://localhost:1234/v1"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"http://192.168.1.20:11434/v1", std::nullopt},
      {"http://10.0.0.5/v1", std::nullopt},
      {"ftp://localhost/v1", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"http://user:pw@localhost:11434/v1", std::nullopt},
      {"http://localhost.evil.example:11434/v1", std::nullopt},
      {"localhost:11434/v1", std::nullopt},
      {"http://", std::nullopt},
  };
  for (const auto& c : cases) {
    // Printing the input names the failing row, because all rows share one assertion.
    EXPECT_EQ(normalize_local_endpoint(c.input), c.expected) << "input: " << c.input;
  }
}

}  // namespace
}  // namespace tully::ai
