// Where a download the page starts is saved: the user's Downloads folder, under a name no other file has.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tully {

// The page chooses the suggested name, so only its last path component is kept, and a name that is empty, hidden
// or a directory reference becomes "download".
std::string safe_download_name(std::string_view suggested);

// dir/name, or dir/"stem (n)ext" with the smallest n ≥ 1 that is free.
std::filesystem::path unique_download_path(const std::filesystem::path& dir, std::string_view suggested,
                                           const std::function<bool(const std::filesystem::path&)>& exists);

}  // namespace tully
