// Timestamps as the API writes them: ISO-8601 UTC with milliseconds and 'Z'.
#pragma once

#include <chrono>
#include <string>

namespace tully {

std::string iso_time(std::chrono::system_clock::time_point when);
std::string iso_now();

}  // namespace tully
