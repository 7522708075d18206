// Readiness of the local service stack: "ready" means a TCP connection to host:port can be opened.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "child_process.h"
#include "result.h"

namespace tully {

// One probe: resolve "{host}:{port}" and try a blocking connect to each address in turn. Never fails.
bool is_service_ready_with_address(const std::string& host, std::uint16_t port);

// The clock the waits run on; tests substitute a virtual one so the 120-second limit costs no real time.
struct WaitClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
};
WaitClock system_wait_clock();

inline constexpr std::chrono::seconds kReadinessTimeout{120};
inline constexpr std::chrono::milliseconds kProbeInterval{250};

// Probes at once, then every 250 ms, for up to 120 s: "Timed out waiting for service on {host}:{port}".
Status wait_for_service_port(const std::string& host, std::uint16_t port, const WaitClock& clock = system_wait_clock());

// As above, but also ends when the (borrowed) child exits first:
// "Bundled desktop server exited before opening {host}:{port} with {status}".
Status wait_for_service_port_or_process_exit(const std::string& host, std::uint16_t port, ChildProcess& child,
                                             const WaitClock& clock = system_wait_clock());

}  // namespace tully
