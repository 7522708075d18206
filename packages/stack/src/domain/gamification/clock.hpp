// Calendar arithmetic for progression: days of activity are counted in the user's local time zone (the process's),
// while every stored or returned instant is ISO-8601 UTC with milliseconds.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tully::domain {

using Clock = std::chrono::system_clock;
using TimePoint = Clock::time_point;
using LocalDate = std::chrono::year_month_day;

// Reads "2026-12-15T08:30:00.000Z" (the form tully::iso_time writes), with or without the milliseconds.
std::optional<TimePoint> parse_iso_utc(std::string_view text);

// The calendar day that the instant falls on in the local time zone.
LocalDate local_date(TimePoint t);
// The local hour of day (0–23) of an instant.
int local_hour(TimePoint t);

// "2026-12-15"
std::string format_date(LocalDate date);
std::optional<LocalDate> parse_date(std::string_view text);

LocalDate add_days(LocalDate date, int days);
// Whole days from a to b (b − a).
int days_between(LocalDate a, LocalDate b);

// First instant of the local day, and the last millisecond of it (a challenge set is valid until then).
TimePoint start_of_local_day(LocalDate date);
TimePoint end_of_local_day(LocalDate date);

// Monday of the ISO week that holds the date; the first day of its month.
LocalDate start_of_week(LocalDate date);
LocalDate start_of_month(LocalDate date);

}  // namespace tully::domain
