#include "startup_sequence.h"

#include <iostream>

#include "host_env.h"
#include "runtime_manifest.h"
#include "server_launch.h"
#include "service_ready.h"

namespace tully {
namespace {

Result<StackEndpoint> start_packaged(ProcessManager& children, const PackagedRuntime& runtime) {
  const auto& host = runtime.manifest.server_host;
  auto port = runtime.manifest.server_port;
  if (is_service_ready_with_address(host, port)) {
    // Someone else's server: used as is, never tracked, never stopped.
    if (auto ready = wait_for_service_port(host, port); !ready) return ready.error();
  } else {
    auto child = launch_packaged_server(runtime);
    if (!child) return child.error();
    children.set_child(std::move(child.value()));
  }
  std::cout << "TullyForge desktop host: bundled ui active, server on http://" << host << ":" << port << std::endl;
  return StackEndpoint{host, port};
}

Result<StackEndpoint> start_workspace(ProcessManager& children, const BuildLocations& build) {
  auto root = resolve_workspace_root(build.source_dir);
  if (!root) return root.error();
  auto settings = read_workspace_settings();

  bool both_up = is_service_ready_with_address(settings.host, settings.server_port) &&
                 is_service_ready_with_address(settings.host, settings.client_port);
  if (!both_up) {
    auto child = launch_workspace_stack(root.value(), settings, bootstrap_command());
    if (!child) return child.error();
    // Tracked before waiting, so a stack that never comes up is still stopped at exit.
    children.set_child(std::move(child.value()));
  }
  if (auto ready = wait_for_service_port(settings.host, settings.server_port); !ready) return ready.error();
  if (auto ready = wait_for_service_port(settings.host, settings.client_port); !ready) return ready.error();

  std::cout << "TullyForge desktop host: server on http://" << settings.host << ":" << settings.server_port
            << ", ui on http://" << settings.host << ":" << settings.client_port << std::endl;
  return StackEndpoint{settings.host, settings.server_port};
}

}  // namespace

Result<StackEndpoint> run_startup_sequence(ProcessManager& children, const BuildLocations& build) {
  auto manifest_path = runtime_manifest_path(build.output_dir);
  if (!manifest_path) {
    return Error{"Unable to resolve desktop runtime manifest path: " + manifest_path.error().message};
  }
  auto runtime = load_runtime_manifest(manifest_path.value());
  if (!runtime) return runtime.error();
  if (runtime.value()) return start_packaged(children, *runtime.value());
  return start_workspace(children, build);
}

}  // namespace tully
