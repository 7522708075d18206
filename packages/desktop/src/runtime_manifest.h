// The runtime manifest that a packaged host ships beside itself, where it is looked for, and how it is read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace tully {

struct PackagedRuntimeManifest {
  std::string server_executable;
  std::string script_runner_executable;
  std::optional<std::string> script_runner_entrypoint;
  std::optional<std::string> webview_bootstrapper_executable;  // read, unused on Linux
  std::string scraper_dir;
  std::string server_host;
  std::uint16_t server_port = 0;
  std::vector<std::string> cors_origins;
};

// The manifest and the folder that holds it; manifest paths are relative to that folder unless absolute.
struct PackagedRuntime {
  PackagedRuntimeManifest manifest;
  std::filesystem::path root;

  std::filesystem::path resolve(const std::string& manifest_path) const { return root / manifest_path; }
};

// An object with the keys below (unknown keys ignored, duplicates rejected) or an array of the eight values in
// declaration order. The error describes the problem and names the key or the line and column.
Result<PackagedRuntimeManifest> parse_runtime_manifest(std::string_view json);

// The host's folder of packaged resources: the executable's folder for a build run from its build folder, else
// {exe}/../lib/TullyForge when it exists, else {APPDIR}/usr/lib/TullyForge or /usr/lib/TullyForge.
std::filesystem::path resource_directory(const std::filesystem::path& executable,
                                         const std::filesystem::path& build_output_dir,
                                         const std::optional<std::string>& appdir);

// {resource directory}/gen/runtime/manifest.json for the running executable.
Result<std::filesystem::path> runtime_manifest_path(const std::filesystem::path& build_output_dir);

// Nothing when the entry cannot be examined (workspace mode); otherwise the runtime or the read/parse error.
Result<std::optional<PackagedRuntime>> load_runtime_manifest(const std::filesystem::path& manifest_path);

// Path of the running executable, from /proc/self/exe.
Result<std::filesystem::path> current_executable();

}  // namespace tully
