/*
 * Starts the local service stack as a child process in one of two ways. The packaged path resolves
 * the manifest's paths against the runtime root and checks that they exist. It then spawns the
 * server with the environment built by packaged_child_environment and waits for its port or its
 * exit, killing the child if it fails to come up. The workspace path spawns the dev command right
 * away, with no readiness wait here.
 */
#include "server_launch.h"

#include <sys/stat.h>

#include <iostream>

namespace fs = std::filesystem;

namespace tully {
namespace {

std::string join_origins(const std::vector<std::string>& origins) {
  std::string joined;
  // The list is joined with commas and no spaces; for example, {"a", "b"} becomes "a,b" and an
  // empty list becomes an empty string.
  for (const auto& origin : origins) joined += (joined.empty() ? "" : ",") + origin;
  return joined;
}

void forward_if_present(EnvironmentOverrides& overrides, const char* name) {
  // Only variables that read_env finds are forwarded; nothing is added for the others.
  if (auto value = read_env(name)) overrides.emplace_back(name, *value);
}

bool can_examine(const fs::path& path) {
  struct stat info {};
  // Existence is tested with stat alone; permission to execute is not checked here.
  return ::stat(path.c_str(), &info) == 0;
}

// Kills and reaps a packaged server that did not come up.
void stop_startup_child(ChildProcess& child) {
  if (auto killed = child.kill(); !killed) {
    std::cerr << "Failed to stop startup child process: " << killed.error().message << std::endl;
  }
  (void)child.wait();
}

}  // namespace

EnvironmentOverrides packaged_child_environment(const PackagedRuntime& runtime) {
  const auto& manifest = runtime.manifest;
  // PORT is the manifest's port as a decimal string, so 8080 becomes "8080". The script runner and
  // scraper paths are joined to the runtime root, and an absolute manifest path replaces the root.
  EnvironmentOverrides overrides{
      {"PORT", std::to_string(manifest.server_port)},
      {"HOST", manifest.server_host},
      {"NODE_ENV", "production"},
      {"TULLY_SCRIPT_RUNNER_PATH", runtime.resolve(manifest.script_runner_executable).string()},
      {"TULLY_SCRAPER_DIR", runtime.resolve(manifest.scraper_dir).string()},
      {"CORS_ORIGINS", join_origins(manifest.cors_origins)},
  };
  forward_if_present(overrides, "TULLY_DISABLE_AUTH");
  forward_if_present(overrides, "TULLY_AUTH_SETUP_TOKEN");
  // The entrypoint variable is added only when the manifest names one, and it comes after the
  // forwarded auth variables.
  if (manifest.script_runner_entrypoint) {
    overrides.emplace_back("TULLY_SCRIPT_RUNNER_ENTRYPOINT_PATH",
                           runtime.resolve(*manifest.script_runner_entrypoint).string());
  }
  return overrides;
}

EnvironmentOverrides workspace_child_environment(const WorkspaceSettings& settings) {
  EnvironmentOverrides overrides{{"PORT", std::to_string(settings.server_port)}, {"HOST", settings.host}};
  forward_if_present(overrides, "TULLY_DISABLE_AUTH");
  return overrides;
}

Result<ChildProcess> launch_packaged_server(const PackagedRuntime& runtime, const WaitClock& clock) {
  std::cout << "Starting packaged desktop server from " << runtime.root.string() << std::endl;

  const auto& manifest = runtime.manifest;
  fs::path server = runtime.resolve(manifest.server_executable);
  fs::path script_runner = runtime.resolve(manifest.script_runner_executable);
  fs::path scraper_dir = runtime.resolve(manifest.scraper_dir);
  // The checks run in order: server, script runner, scraper directory. The first one that cannot
  // be examined is reported, and nothing is started.
  if (!can_examine(server)) return Error{"Bundled desktop server executable was not found at " + server.string()};
  if (!can_examine(script_runner)) {
    return Error{"Bundled desktop Bun script runner was not found at " + script_runner.string()};
  }
  if (!can_examine(scraper_dir)) {
    return Error{"Bundled desktop scraper runtime was not found at " + scraper_dir.string()};
  }

  // The server runs with the runtime root as its working directory and gets no arguments.
  auto child = spawn_child({server.string(), {}, runtime.root, environment_with(packaged_child_environment(runtime))});
  if (!child) return child.error();

  auto ready = wait_for_service_port_or_process_exit(manifest.server_host, manifest.server_port, child.value(), clock);
  if (!ready) {
    // A child that never opened its port is stopped here, so the caller gets only the error and no
    // process is left running.
    stop_startup_child(child.value());
    return ready.error();
  }
  return child;
}

Result<ChildProcess> launch_workspace_stack(const fs::path& workspace_root, const WorkspaceSettings& settings,
                                            const std::string& command) {
  std::cout << "Starting local stack from " << workspace_root.string() << std::endl;
  // There is no readiness wait here: the caller receives the child as soon as it is spawned.
  return spawn_child({command, {"run", "dev"}, workspace_root, environment_with(workspace_child_environment(settings))});
}

}  // namespace tully
