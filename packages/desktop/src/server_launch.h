// Starting the local service stack: the packaged server named by the manifest, or the workspace's dev command.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "host_env.h"
#include "result.h"
#include "runtime_manifest.h"
#include "service_ready.h"

namespace tully {

using EnvironmentOverrides = std::vector<std::pair<std::string, std::string>>;

// What the packaged server gets on top of the inherited environment, in the order it is applied.
EnvironmentOverrides packaged_child_environment(const PackagedRuntime& runtime);
// What the workspace bootstrap command gets on top of the inherited environment.
EnvironmentOverrides workspace_child_environment(const WorkspaceSettings& settings);

// Prints the start line, checks the three bundled paths in order, starts the server with no arguments in the
// runtime root, then waits for its port or its exit. A server that does not come up is killed and reaped.
Result<ChildProcess> launch_packaged_server(const PackagedRuntime& runtime,
                                            const WaitClock& clock = system_wait_clock());

// Prints the start line and starts `{bootstrap command} run dev` in the workspace root. The whole command value is
// one program name.
Result<ChildProcess> launch_workspace_stack(const std::filesystem::path& workspace_root,
                                            const WorkspaceSettings& settings, const std::string& command);

}  // namespace tully
