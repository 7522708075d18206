// Everything the host reads from its environment, and how workspace mode finds its source checkout.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "result.h"

namespace tully {

// A variable that is unset or whose value is not valid UTF-8 counts as absent; the empty text is present.
std::optional<std::string> read_env(const char* name);

// Absent → fallback; present → an optional "+" and decimal digits up to 65535, else "Invalid {name} value: {raw}".
Result<std::uint16_t> read_env_u16(const char* name, std::uint16_t fallback);

// package.json exists (any type, links followed) and packages is a directory (links followed).
bool is_workspace_root(const std::filesystem::path& directory);

// TULLY_WORKSPACE_ROOT as given; else build_source_dir or its nearest ancestor that is a root; else the current
// directory alone.
Result<std::filesystem::path> resolve_workspace_root(const std::filesystem::path& build_source_dir);

struct WorkspaceSettings {
  std::string host;
  std::uint16_t server_port;
  std::uint16_t client_port;
};

// TULLY_STACK_HOST, PORT and CLIENT_PORT; invalid ports silently give their defaults.
WorkspaceSettings read_workspace_settings();

// The program that starts the development stack: TULLY_STACK_BOOTSTRAP_COMMAND or "bun".
std::string bootstrap_command();

}  // namespace tully
