#include "download_target.h"

namespace fs = std::filesystem;

namespace tully {

std::string safe_download_name(std::string_view suggested) {
  auto slash = suggested.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? suggested : suggested.substr(slash + 1));
  std::erase(name, '\0');
  // A leading dot would hide the file (or, as "." or "..", name a directory).
  while (!name.empty() && name.front() == '.') name.erase(0, 1);
  return name.empty() ? "download" : name;
}

fs::path unique_download_path(const fs::path& dir, std::string_view suggested,
                              const std::function<bool(const fs::path&)>& exists) {
  std::string name = safe_download_name(suggested);
  fs::path candidate = dir / name;
  if (!exists(candidate)) return candidate;

  // "report.tar.gz" becomes "report (1).tar.gz": the number goes before the first dot.
  auto dot = name.find('.');
  std::string stem = name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  for (int n = 1;; ++n) {
    candidate = dir / (stem + " (" + std::to_string(n) + ")" + extension);
    if (!exists(candidate)) return candidate;
  }
}

}  // namespace tully
