// The runner's command line. Its build-time defaults come from the CMake cache (TULLY_NODE_EXECUTABLE and the
// scripts folder of this source tree) and are defined for this file only, so changing them rebuilds one file.
#include "automation/runner_process.hpp"

namespace tully::automation {

RunnerCommand runner_command(const Config& config) {
  RunnerCommand command;
  command.node = config.script_runner_path.empty() ? std::filesystem::path(TULLY_BUILD_NODE_EXECUTABLE)
                                                   : std::filesystem::path(config.script_runner_path);
  command.working_dir = config.scraper_dir.empty() ? std::filesystem::path(TULLY_BUILD_SCRIPTS_DIR)
                                                   : std::filesystem::path(config.scraper_dir);
  command.entry = config.script_runner_entrypoint.empty() ? command.working_dir / "runner.mjs"
                                                          : std::filesystem::path(config.script_runner_entrypoint);
  command.browser = config.chromium_path.empty() ? std::filesystem::path(kDebianChromium)
                                                 : std::filesystem::path(config.chromium_path);
  if (!config.data_dir.empty()) command.compile_cache_dir = config.data_dir / "cache" / "node-compile";
  return command;
}

}  // namespace tully::automation
