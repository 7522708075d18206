#include "startup_log.h"

#include <fcntl.h>
#include <unistd.h>

#include "app_config.h"
#include "host_env.h"
#include "runtime_manifest.h"

namespace fs = std::filesystem;

namespace tully {

std::string format_startup_log_entry(const StartupLogEntry& entry) {
  std::string text;
  text += "[" + std::to_string(entry.seconds) + "] " + entry.label + "\n";
  text += std::string("os=") + config::kTargetOs + "\n";
  text += std::string("arch=") + config::kTargetArch + "\n";
  text += "exe=" + entry.executable + "\n";
  text += "processor_architecture=" + entry.processor_architecture + "\n";
  text += "processor_architecture_wow64=" + entry.processor_architecture_wow64 + "\n";
  text += "message=" + entry.message + "\n\n";
  return text;
}

std::int64_t seconds_since_epoch(std::chrono::system_clock::time_point now) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return seconds < 0 ? 0 : seconds;
}

fs::path startup_log_path() {
  fs::path base;
  if (auto local = read_env("LOCALAPPDATA")) base = *local;
  else base = read_env("TMPDIR").value_or("/tmp");
  return base / "TullyForge" / "logs" / "desktop-startup.log";
}

std::optional<fs::path> write_startup_log(std::string_view label, std::string_view message) {
  fs::path path = startup_log_path();
  if (!path.has_parent_path()) return std::nullopt;
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::nullopt;

  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::nullopt;

  auto exe = current_executable();
  std::string text = format_startup_log_entry({
      seconds_since_epoch(std::chrono::system_clock::now()),
      std::string(label),
      exe ? exe.value().string() : "<unavailable>",
      read_env("PROCESSOR_ARCHITECTURE").value_or("<unavailable>"),
      read_env("PROCESSOR_ARCHITEW6432").value_or("<unavailable>"),
      std::string(message),
  });
  // One write call, no buffering: a short or failed write is ignored, the path is still reported.
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
  return path;
}

}  // namespace tully
