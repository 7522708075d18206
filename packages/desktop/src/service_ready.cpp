/*
 * Probes whether a TCP service accepts connections, and repeats that probe until a deadline. Both
 * waits take the current time and the pause from a WaitClock, so a test can drive them without
 * real sleeping. The second wait also checks the borrowed child on each round and stops once the
 * child has exited.
 */
#include "service_ready.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace tully {
namespace {

std::string address_text(const std::string& host, std::uint16_t port) {
  return host + ":" + std::to_string(port);
}

// "[::1]" is how an IPv6 literal is written beside a port; the resolver wants it bare.
std::string resolver_host(const std::string& host) {
  // The brackets are removed only when the host is wrapped at both ends; "[::1]" becomes "::1",
  // while "localhost" passes unchanged.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

std::string exit_description(const ExitStatus& status) {
  if (status.exited_normally) return "status code " + std::to_string(status.code);
  // Any end that is not a normal exit is described without naming the signal.
  return "an unknown termination signal";
}

}  // namespace

bool is_service_ready_with_address(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* addresses = nullptr;
  std::string service = std::to_string(port);
  // A resolution failure counts as not ready rather than as an error.
  if (::getaddrinfo(resolver_host(host).c_str(), service.c_str(), &hints, &addresses) != 0) return false;

  bool connected = false;
  // Addresses are tried in resolver order, and the loop stops at the first successful connect.
  // Each socket is closed at once, since only whether the connect succeeded matters.
  for (addrinfo* address = addresses; address != nullptr && !connected; address = address->ai_next) {
    int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
    if (fd < 0) continue;
    connected = ::connect(fd, address->ai_addr, address->ai_addrlen) == 0;
    ::close(fd);
  }
  ::freeaddrinfo(addresses);
  return connected;
}

WaitClock system_wait_clock() {
  return {[] { return std::chrono::steady_clock::now(); }, [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
}

Status wait_for_service_port(const std::string& host, std::uint16_t port, const WaitClock& clock) {
  auto deadline = clock.now() + kReadinessTimeout;
  // The probe runs before the first sleep, so a service that is already listening returns at once.
  while (clock.now() < deadline) {
    if (is_service_ready_with_address(host, port)) return Ok{};
    clock.sleep(kProbeInterval);
  }
  return Error{"Timed out waiting for service on " + address_text(host, port)};
}

Status wait_for_service_port_or_process_exit(const std::string& host, std::uint16_t port, ChildProcess& child,
                                             const WaitClock& clock) {
  auto deadline = clock.now() + kReadinessTimeout;
  while (clock.now() < deadline) {
    // The port is probed before the child's state, so a round where the port answers counts as
    // ready even if the child has since exited.
    if (is_service_ready_with_address(host, port)) return Ok{};
    auto ended = child.try_wait();
    // If the child's state cannot be queried, the wait ends with that error.
    if (!ended) return ended.error();
    if (ended.value()) {
      return Error{"Bundled desktop server exited before opening " + address_text(host, port) + " with " +
                   exit_description(*ended.value())};
    }
    clock.sleep(kProbeInterval);
  }
  return Error{"Timed out waiting for service on " + address_text(host, port)};
}

}  // namespace tully
