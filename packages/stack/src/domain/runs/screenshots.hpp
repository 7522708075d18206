// A run's screenshots: files named 001.png, 002.png, … in <run folder>/screenshots/. A file is trusted only after it
// was opened without following a link and found to be a regular PNG of at most 10 MB, whether the runner reports it
// or the route serves it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tully::runs {

inline constexpr std::size_t kScreenshotMaxBytes = 10u << 20;

bool is_screenshot_name(std::string_view name);  // three or more digits, then ".png"

// The file's bytes when `name` is a screenshot name and the file in `folder` is a regular file (no link followed)
// of at most kScreenshotMaxBytes that starts with the PNG signature; nothing otherwise.
std::optional<std::string> read_screenshot(const std::filesystem::path& folder, std::string_view name);

// The same checks without keeping the bytes.
bool is_acceptable_screenshot(const std::filesystem::path& folder, std::string_view name);

}  // namespace tully::runs
