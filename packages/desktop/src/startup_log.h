// The startup log: one append-only entry per failed start, so the user can find the details after the dialog.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tully {

struct StartupLogEntry {
  std::int64_t seconds = 0;  // since the Unix epoch
  std::string label;         // "startup failure" or "builder failure"
  std::string executable;    // display form, or "<unavailable>"
  std::string processor_architecture;
  std::string processor_architecture_wow64;
  std::string message;
};

// Seven lines and an empty one.
std::string format_startup_log_entry(const StartupLogEntry& entry);

// Whole seconds since 1970-01-01T00:00:00Z; 0 for a clock set before that.
std::int64_t seconds_since_epoch(std::chrono::system_clock::time_point now);

// {LOCALAPPDATA, else TMPDIR, else /tmp}/TullyForge/logs/desktop-startup.log
std::filesystem::path startup_log_path();

// Appends one entry; the file's path once it was opened, nothing when it could not be prepared. Never fails.
std::optional<std::filesystem::path> write_startup_log(std::string_view label, std::string_view message);

}  // namespace tully
