#include "util/log.hpp"

#include <cstdio>
#include <mutex>
#include <string>

#include "util/time.hpp"

namespace tully {
namespace {

std::mutex log_mutex;

void write_line(std::string_view level, std::string_view message) {
  std::string line = iso_now() + " " + std::string(level) + " " + std::string(message) + "\n";
  std::lock_guard lock(log_mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

void log_info(std::string_view message) { write_line("info", message); }
void log_error(std::string_view message) { write_line("error", message); }

}  // namespace tully
