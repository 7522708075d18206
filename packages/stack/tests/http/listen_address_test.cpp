// HOST may name the loopback interface any usual way; anything that reaches beyond this computer is refused with a
// message that says so, and the Host-header allow-list admits the name the stack was told to listen on.
#include "http/listen_address.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "http/middleware.hpp"
#include "http/server.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

TEST(ListenAddress, AcceptsLoopbackLiteralsAndNamesThatResolveToLoopbackOnly) {
  EXPECT_EQ(http::resolve_loopback_host("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(http::resolve_loopback_host("127.0.0.2"), "127.0.0.2");
  EXPECT_EQ(http::resolve_loopback_host("::1"), "::1");
  EXPECT_EQ(http::resolve_loopback_host("[::1]"), "::1");
  EXPECT_EQ(http::resolve_loopback_host("localhost"), "127.0.0.1");  // IPv4 first when it resolves to both
  EXPECT_EQ(http::resolve_loopback_host("LOCALHOST"), "127.0.0.1");
}

// Covers the IPv4 and IPv6 wildcards, two private IPv4 addresses and a bracketed IPv6 address
// outside loopback. Each must throw a runtime_error whose text quotes the HOST value exactly as
// given, brackets included, and says it is not loopback. SCOPED_TRACE tags any failure with the
// host being tried.
TEST(ListenAddress, RefusesAddressesBeyondThisComputerWithAClearMessage) {
  for (std::string host : {"0.0.0.0", "::", "10.1.2.3", "192.168.1.20", "[2001:db8::1]"}) {
    SCOPED_TRACE(host);
    try {
      http::resolve_loopback_host(host);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
      std::string message = error.what();
      EXPECT_NE(message.find("HOST '" + host + "'"), std::string::npos) << message;
      EXPECT_NE(message.find("not a loopback address"), std::string::npos) << message;
    }
  }
  // Empty input and empty brackets are refused as well, but only the exception type is checked for
  // them, not the message.
  EXPECT_THROW(http::resolve_loopback_host(""), std::runtime_error);
  EXPECT_THROW(http::resolve_loopback_host("[]"), std::runtime_error);
}

TEST(ListenAddress, TheHostHeaderAllowListAdmitsTheConfiguredName) {
  EXPECT_TRUE(http::is_allowed_host("127.0.0.2:3000", 3000, "127.0.0.2"));
  EXPECT_FALSE(http::is_allowed_host("127.0.0.2:3000", 3000));
  EXPECT_FALSE(http::is_allowed_host("127.0.0.3:3000", 3000, "127.0.0.2"));
  EXPECT_TRUE(http::is_allowed_host("ip6-localhost:3000", 3000, "IP6-Localhost"));
  EXPECT_TRUE(http::is_allowed_host("[::1]:3000", 3000, "::1"));
  EXPECT_FALSE(http::is_allowed_host("evil.example:3000", 3000, "localhost"));
}

// Smallest app that answers: one GET route that needs no key, the default CORS origins with
// request logging off, and two auth callbacks that both answer false.
http::App ping_app() {
  http::Router router;
  router.add({.method = "GET", .pattern = "/api/ping", .tag = "test", .requires_key = false,
              .handler = [](const http::Request&) { return http::json_response({{"ok", true}}); }});
  return http::App(std::move(router), {default_cors_origins(), false},
                   {[] { return false; }, [](std::string_view) { return false; }});
}

// Opens a fresh connection to the given address and sends one raw request with Connection: close,
// so the server ends the connection after answering. It returns the status as text, or "no answer"
// when nothing could be read, so a failed read shows up plainly in EXPECT_EQ output.
std::string ping(uint16_t port, const char* address, const std::string& host_header,
                 const std::string& target = "/api/ping") {
  Connection connection(port, address);
  connection.send_all("GET " + target + " HTTP/1.1\r\nHost: " + host_header + "\r\nConnection: close\r\n\r\n");
  auto result = connection.read_response();
  return result ? std::to_string(result->status) : "no answer";
}

// Each server uses port 0, so the system picks a free port, which server.port() reads back. The
// inner blocks destroy each server before the next one starts.
TEST(ListenAddress, AServerToldToListenOnLocalhostOrAnotherLoopbackAddressServesIt) {
  auto app = ping_app();
  {
    http::Server server(app, {"localhost", 0, 1, 1});
    server.start();
    EXPECT_EQ(ping(server.port(), "127.0.0.1", "localhost:" + std::to_string(server.port())), "200");
  }
  {
    http::Server server(app, {"127.0.0.2", 0, 1, 1});
    server.start();
    auto port = std::to_string(server.port());
    EXPECT_EQ(ping(server.port(), "127.0.0.2", "127.0.0.2:" + port), "200");
    // The usual localhost name stays admitted when the server was told 127.0.0.2. A different
    // loopback address in the Host header is still refused with 403.
    EXPECT_EQ(ping(server.port(), "127.0.0.2", "localhost:" + port), "200");
    EXPECT_EQ(ping(server.port(), "127.0.0.2", "127.0.0.3:" + port), "403");
  }
  // Construction accepts the wildcard address; the refusal only comes from start().
  http::Server refused(app, {"0.0.0.0", 0, 1, 1});
  EXPECT_THROW(refused.start(), std::runtime_error);
}

// status holds the raw waitpid status and stays -1 until waitpid fills it. log collects the
// child's stderr and, on success, the health-check line. A port of 0 means the child never
// reported that it was listening.
struct Exited {
  int status = -1;
  std::string log;
  uint16_t port = 0;
};

// Runs tully-stack with HOST set; returns once it listens (then kills it) or once it has exited.
Exited run_stack_with_host(const std::string& host) {
  // Each run gets its own data directory, which is removed before returning. The pipe carries the
  // child's stderr back to the parent.
  auto dir = fresh_temp_dir("tully-host");
  int err[2];
  if (::pipe(err) != 0) throw std::runtime_error("pipe failed");
  std::string host_setting = "HOST=" + host, data = "TULLY_DATA_DIR=" + dir.string();
  const char* env[] = {"PORT=0", host_setting.c_str(), data.c_str(), "TULLY_DISABLE_AUTH=1", "TULLY_LOG_REQUESTS=0",
                       nullptr};
  // execle replaces the whole environment, so the child sees only these five variables; PORT=0
  // lets it pick a free port. In the child, stderr is pointed at the pipe and both original ends
  // are closed. _exit(127) ends the child if exec fails.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err[1], STDERR_FILENO);
    ::close(err[0]);
    ::close(err[1]);
    ::execle(TULLY_STACK_EXECUTABLE, "tully-stack", nullptr, env);
    ::_exit(127);
  }
  ::close(err[1]);
  // The parent closes its copy of the write end first, so read() returns 0 once the child exits
  // rather than blocking forever.
  Exited result;
  char buffer[512];
  // Stops at end of file, on a read error, or once a port is known. The port is only parsed after
  // a newline follows the marker, so a number split across reads is never taken half-read.
  while (result.port == 0) {
    ssize_t n = ::read(err[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.log.append(buffer, static_cast<size_t>(n));
    auto at = result.log.find("listening on port ");
    // The marker text is 18 characters long, so stoi starts at the digits: "listening on port
    // 41234\n" gives 41234, and parsing stops at the newline.
    if (at != std::string::npos && result.log.find('\n', at) != std::string::npos)
      result.port = static_cast<uint16_t>(std::stoi(result.log.substr(at + 18)));
  }
  // The health result is appended to the log so the test can check it, and the child is then
  // killed. waitpid reaps the child in both paths: after SIGKILL, or after it exits by itself.
  if (result.port != 0) {
    result.log += "GET /api/health -> " + ping(result.port, "127.0.0.1", "localhost:" + std::to_string(result.port), "/api/health");
    ::kill(pid, SIGKILL);
  }
  ::close(err[0]);
  ::waitpid(pid, &result.status, 0);
  std::filesystem::remove_all(dir);
  return result;
}

// A foreign HOST must make the stack exit with status 1 before it ever listens. Its message names
// both the HOST value and the address it resolved to.
TEST(ListenAddress, TheStackStartsWithHostLocalhostAndExplainsAForeignHost) {
  auto localhost = run_stack_with_host("localhost");
  EXPECT_NE(localhost.port, 0) << localhost.log;
  EXPECT_NE(localhost.log.find("GET /api/health -> 200"), std::string::npos) << localhost.log;

  auto foreign = run_stack_with_host("10.1.2.3");
  EXPECT_EQ(foreign.port, 0);
  EXPECT_TRUE(WIFEXITED(foreign.status) && WEXITSTATUS(foreign.status) == 1) << foreign.log;
  EXPECT_NE(foreign.log.find("HOST '10.1.2.3' resolves to 10.1.2.3, which is not a loopback address"),
            std::string::npos)
      << foreign.log;
}

}  // namespace
}  // namespace tully::testing
