/*
 * Converts between UTC instants, their text forms and calendar days in the process's local zone.
 * It uses the C time functions for the zone and std::chrono for date arithmetic.
 */
#include "domain/gamification/clock.hpp"

#include <cstdio>
#include <ctime>

namespace tully::domain {

namespace chr = std::chrono;

std::optional<TimePoint> parse_iso_utc(std::string_view text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  const std::string copy(text);
  int consumed = 0;
  // %n stores how many characters the fields used. Requiring exactly 19, the length of
  // YYYY-MM-DDTHH:MM:SS, rejects short fields such as a one-digit month.
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &consumed) != 6 ||
      consumed != 19)
    return std::nullopt;
  std::string_view rest = text.substr(19);
  // An optional fraction must be a dot and exactly three digits, and the only thing allowed after
  // it, or after the seconds, is Z.
  if (!rest.empty() && rest.front() == '.') {
    if (rest.size() < 4) return std::nullopt;
    for (int i = 1; i <= 3; ++i) {
      if (rest[i] < '0' || rest[i] > '9') return std::nullopt;
      ms = ms * 10 + (rest[i] - '0');
    }
    rest.remove_prefix(4);
  }
  if (rest != "Z") return std::nullopt;
  const LocalDate date{chr::year{y}, chr::month{static_cast<unsigned>(mo)}, chr::day{static_cast<unsigned>(d)}};
  // year_month_day::ok rejects dates such as February 30 that the format alone would accept.
  if (!date.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  return TimePoint{chr::sys_days{date}} + chr::hours{h} + chr::minutes{mi} + chr::seconds{s} +
         chr::milliseconds{ms};
}

namespace {

std::tm local_tm(TimePoint t) {
  // Flooring to whole seconds gives the second that holds the instant, which is what time_t and
  // localtime_r work on. localtime_r fills a tm owned by the caller.
  const auto secs = Clock::to_time_t(chr::floor<chr::seconds>(t));
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

}  // namespace

LocalDate local_date(TimePoint t) {
  const std::tm tm = local_tm(t);
  return LocalDate{chr::year{tm.tm_year + 1900}, chr::month{static_cast<unsigned>(tm.tm_mon + 1)},
                   chr::day{static_cast<unsigned>(tm.tm_mday)}};
}

int local_hour(TimePoint t) { return local_tm(t).tm_hour; }

std::string format_date(LocalDate date) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return buf;
}

std::optional<LocalDate> parse_date(std::string_view text) {
  // Fixed positions: a four-digit year, then a two-digit month and day, with every digit checked,
  // so no sign or space is accepted.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const int starts[3] = {0, 5, 8};
  const int lengths[3] = {4, 2, 2};
  for (int p = 0; p < 3; ++p) {
    for (int i = 0; i < lengths[p]; ++i) {
      const char c = text[starts[p] + i];
      if (c < '0' || c > '9') return std::nullopt;
      parts[p] = parts[p] * 10 + (c - '0');
    }
  }
  const LocalDate date{chr::year{parts[0]}, chr::month{static_cast<unsigned>(parts[1])},
                       chr::day{static_cast<unsigned>(parts[2])}};
  if (!date.ok()) return std::nullopt;
  return date;
}

LocalDate add_days(LocalDate date, int days) { return LocalDate{chr::sys_days{date} + chr::days{days}}; }

int days_between(LocalDate a, LocalDate b) {
  return static_cast<int>((chr::sys_days{b} - chr::sys_days{a}).count());
}

TimePoint start_of_local_day(LocalDate date) {
  std::tm tm{};
  tm.tm_year = static_cast<int>(date.year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  tm.tm_isdst = -1;  // let the zone decide, so days that change to or from summer time come out right
  return Clock::from_time_t(std::mktime(&tm));
}

TimePoint end_of_local_day(LocalDate date) {
  // Ending one millisecond before the next day's local midnight keeps days of 23 or 25 hours at
  // their true length.
  return start_of_local_day(add_days(date, 1)) - chr::milliseconds{1};
}

LocalDate start_of_week(LocalDate date) {
  const chr::weekday wd{chr::sys_days{date}};
  // iso_encoding is 1 for Monday through 7 for Sunday, so a Sunday steps back 6 days and a Monday
  // not at all.
  const int since_monday = static_cast<int>(wd.iso_encoding()) - 1;
  return add_days(date, -since_monday);
}

LocalDate start_of_month(LocalDate date) { return LocalDate{date.year(), date.month(), chr::day{1}}; }

}  // namespace tully::domain
