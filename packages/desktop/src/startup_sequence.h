// Brings the local service stack up before the client is used: packaged mode when a runtime manifest ships
// beside the host, workspace mode otherwise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "process_manager.h"
#include "result.h"

namespace tully {

struct BuildLocations {
  std::filesystem::path output_dir;  // where the development build puts the host
  std::filesystem::path source_dir;  // the host's source folder, below the checkout root
};

// Where the page finds the stack once the start-up is done.
struct StackEndpoint {
  std::string host;
  std::uint16_t port = 0;
};

// Runs on the UI thread and blocks it while waiting (children must be started from that thread: see
// spawn_child). Any error is fatal to the start.
Result<StackEndpoint> run_startup_sequence(ProcessManager& children, const BuildLocations& build);

}  // namespace tully
