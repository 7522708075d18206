#include "util/time.hpp"

#include <cstdio>
#include <ctime>

namespace tully {
namespace {

using SecondText = char[64];

// "YYYY-MM-DDTHH:MM:SS." of a UTC second.
void format_second(std::time_t second, SecondText& out) {
  std::tm utc{};
  gmtime_r(&second, &utc);
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
}

std::string with_millis(const SecondText& second, int millis) {
  char tail[8];
  std::snprintf(tail, sizeof tail, "%03dZ", millis);
  return std::string(second) + tail;
}

}  // namespace

std::string iso_time(std::chrono::system_clock::time_point when) {
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  SecondText second;
  format_second(static_cast<std::time_t>(millis / 1000), second);
  return with_millis(second, static_cast<int>(millis % 1000));
}

std::string iso_now() {
  // Every log line starts with the time: the part up to the second is formatted once per second.
  thread_local std::time_t cached_second = -1;
  thread_local SecondText cached;
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  auto second = static_cast<std::time_t>(millis / 1000);
  if (second != cached_second) {
    format_second(second, cached);
    cached_second = second;
  }
  return with_millis(cached, static_cast<int>(millis % 1000));
}

}  // namespace tully
