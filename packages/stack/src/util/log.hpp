// Line-oriented logging to standard error. Never pass bodies, keys or secrets.
#pragma once

#include <string_view>

namespace tully {

void log_info(std::string_view message);
void log_error(std::string_view message);  // returns once the line is written
void log_flush();                          // waits until every line so far is written

}  // namespace tully
