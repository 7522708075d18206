/*
 * Formats time points as UTC ISO 8601 text with three millisecond digits and a trailing Z, and
 * parses loosely written ISO dates and times into that same form. iso_now reuses a per-thread copy
 * of the text up to the second. normalize_iso_time checks each field, turns the date into days
 * with days_from_civil, subtracts any zone offset and hands the resulting instant to iso_time, so
 * every accepted input comes out as one canonical UTC string.
 */
#include "util/time.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace tully {
namespace {

using SecondText = char[64];

// "YYYY-MM-DDTHH:MM:SS." of a UTC second.
void format_second(std::time_t second, SecondText& out) {
  std::tm utc{};
  gmtime_r(&second, &utc);
  // The text ends in a dot so that with_millis only has to append the "mmmZ" tail.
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
  // Milliseconds since the epoch are split into whole seconds and a remainder: 1500 gives second 1
  // and millis 500.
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

namespace tully {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
long long days_from_civil(int y, int m, int d) {
  // Counting years from March puts February last, so leap days fall at the end of a year. Tracing
  // 1970-01-01: y = 1969, era 4, yoe 369, doy 306, doe 135080, and 4 × 146097 + 135080 − 719468 =
  // 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153LL * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Reads exactly count decimal digits; pos advances only on success.
bool read_digits(std::string_view text, std::size_t& pos, std::size_t count, int& value) {
  if (pos + count > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return true;
}

bool expect_char(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::optional<std::string> normalize_iso_time(std::string_view text) {
  std::size_t pos = 0;
  int year, month, day, hour = 0, minute = 0, second = 0, millis = 0;
  if (!read_digits(text, pos, 4, year) || !expect_char(text, pos, '-') || !read_digits(text, pos, 2, month) ||
      !expect_char(text, pos, '-') || !read_digits(text, pos, 2, day))
    return std::nullopt;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // kDays allows 29 February, and this leap-year test then rejects it in other years. Years before
  // 1970 are refused outright.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
      (month == 2 && day == 29 && !leap))
    return std::nullopt;
  long long offset_minutes = 0;
  if (pos < text.size()) {
    // A bare date is accepted and read as midnight UTC; after it, 'T', 't' or a space must
    // introduce the time.
    if (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ') return std::nullopt;
    ++pos;
    if (!read_digits(text, pos, 2, hour) || !expect_char(text, pos, ':') || !read_digits(text, pos, 2, minute))
      return std::nullopt;
    // Seconds are optional: "10:30" reads as 10:30:00.
    if (pos < text.size() && text[pos] == ':' && (++pos, !read_digits(text, pos, 2, second))) return std::nullopt;
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      int digits = 0, fraction = 0;
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        // Only the first three fraction digits count, so ".123456" gives 123 and ".5" is scaled up
        // to 500.
        if (digits < 3) fraction = fraction * 10 + (text[pos] - '0');
        ++digits;
        ++pos;
      }
      if (digits == 0) return std::nullopt;
      for (int d = digits; d < 3; ++d) fraction *= 10;
      millis = fraction;
    }
    // Second 60 is let through for a leap second and clamped to 59 when the instant is computed.
    if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
    if (pos < text.size()) {
      const char sign = text[pos++];
      if (sign == 'Z' || sign == 'z') {
        if (pos != text.size()) return std::nullopt;
      } else if (sign == '+' || sign == '-') {
        int oh, om;
        if (!read_digits(text, pos, 2, oh)) return std::nullopt;
        if (pos < text.size() && text[pos] == ':') ++pos;
        if (!read_digits(text, pos, 2, om) || pos != text.size() || oh > 23 || om > 59) return std::nullopt;
        // "+02:00" or "+0200" gives 120 minutes, which are subtracted below to reach UTC.
        offset_minutes = (sign == '+' ? 1 : -1) * (oh * 60LL + om);
      } else {
        return std::nullopt;
      }
    }
  }
  const long long seconds = days_from_civil(year, month, day) * 86400LL + hour * 3600LL + minute * 60LL +
                            std::min(second, 59) - offset_minutes * 60LL;
  // An offset can push a 1970-01-01 time before the epoch, as with "1970-01-01T00:30+01:00", and
  // such input is refused.
  if (seconds < 0) return std::nullopt;
  return iso_time(std::chrono::system_clock::time_point(std::chrono::milliseconds(seconds * 1000LL + millis)));
}

}  // namespace tully
