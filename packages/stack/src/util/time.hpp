// Timestamps as the API writes them: ISO-8601 UTC with milliseconds and 'Z'.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tully {

std::string iso_time(std::chrono::system_clock::time_point when);
std::string iso_now();

// Reads an ISO-8601 date or date-time ("2026-03-02", "2026-03-02T09:14:03.120-05:00", "…Z"; no zone means UTC)
// and writes it the API's way. Nothing for anything else, including impossible dates.
std::optional<std::string> normalize_iso_time(std::string_view text);

}  // namespace tully
