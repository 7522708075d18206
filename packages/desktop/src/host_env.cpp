#include "host_env.h"

#include "utf8.h"

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace tully {

std::optional<std::string> read_env(const char* name) {
  const char* raw = std::getenv(name);
  if (raw == nullptr || !is_valid_utf8(raw)) return std::nullopt;
  return std::string(raw);
}

static std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

Result<std::uint16_t> read_env_u16(const char* name, std::uint16_t fallback) {
  auto raw = read_env(name);
  if (!raw) return fallback;
  if (auto port = parse_port(*raw)) return *port;
  return Error{"Invalid " + std::string(name) + " value: " + *raw};
}

bool is_workspace_root(const fs::path& directory) {
  std::error_code ec;
  bool has_manifest = fs::exists(directory / "package.json", ec) && !ec;
  bool has_packages = fs::is_directory(directory / "packages", ec) && !ec;
  return has_manifest && has_packages;
}

Result<fs::path> resolve_workspace_root(const fs::path& build_source_dir) {
  if (auto explicit_root = read_env("TULLY_WORKSPACE_ROOT")) return fs::path(*explicit_root);

  for (fs::path dir = build_source_dir;; dir = dir.parent_path()) {
    if (is_workspace_root(dir)) return dir;
    if (dir == dir.parent_path() || dir.empty()) break;
  }

  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) return Error{ec.message()};
  if (is_workspace_root(cwd)) return cwd;
  return Error{"Could not locate repository workspace root. Set TULLY_WORKSPACE_ROOT to your checkout path."};
}

static std::uint16_t port_or(const char* name, std::uint16_t fallback) {
  auto port = read_env_u16(name, fallback);
  return port ? port.value() : fallback;
}

WorkspaceSettings read_workspace_settings() {
  return {read_env("TULLY_STACK_HOST").value_or("127.0.0.1"), port_or("PORT", 3000), port_or("CLIENT_PORT", 3001)};
}

std::string bootstrap_command() { return read_env("TULLY_STACK_BOOTSTRAP_COMMAND").value_or("bun"); }

}  // namespace tully
