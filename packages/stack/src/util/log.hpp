// Line-oriented logging to standard error. Never pass bodies, keys or secrets. Logging never waits for standard
// error: lines queue for a writer thread, and when standard error stalls the oldest queued lines are dropped and
// counted ("N log lines dropped").
#pragma once

#include <chrono>
#include <string_view>

namespace tully {

void log_info(std::string_view message);
void log_error(std::string_view message);
// Waits until every line so far is written, at most `limit` (before exiting, or in tests); false on time-out.
bool log_flush(std::chrono::milliseconds limit = std::chrono::seconds(2));

}  // namespace tully
