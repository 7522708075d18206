// Brings the local service stack up before the client is used: packaged mode when a runtime manifest ships
// beside the host, workspace mode otherwise.
#pragma once

#include <filesystem>

#include "process_manager.h"
#include "result.h"

namespace tully {

struct BuildLocations {
  std::filesystem::path output_dir;  // where the development build puts the host
  std::filesystem::path source_dir;  // the host's source folder, below the checkout root
};

// Runs on the UI thread and blocks it while waiting. Any error is fatal to the start.
Status run_startup_sequence(ProcessManager& children, const BuildLocations& build);

}  // namespace tully
