/*
 * Checks local-day arithmetic under POSIX TZ strings, and the strict parsers for dates and UTC
 * instants. The local day, hour and day bounds come from the zone ScopedTimeZone sets. Weeks start
 * on Monday.
 */
#include "domain/gamification/clock.hpp"

#include <gtest/gtest.h>

#include "domain/gamification/test_support.hpp"
#include "util/time.hpp"

namespace tully::domain {
namespace {

using testing::ScopedTimeZone;

TEST(GamificationClock, LocalDayFollowsTheProcessTimeZone) {
  // 23:30 UTC on 1 March is 08:30 on 2 March in Tokyo, and 15:30 on 1 March in Los Angeles, which
  // is still on standard time then.
  const TimePoint instant = *parse_iso_utc("2026-03-01T23:30:00.000Z");
  {
    ScopedTimeZone utc("UTC0");
    EXPECT_EQ(format_date(local_date(instant)), "2026-03-01");
  }
  {
    ScopedTimeZone tokyo("JST-9");  // UTC+9: already the next morning
    EXPECT_EQ(format_date(local_date(instant)), "2026-03-02");
    EXPECT_EQ(local_hour(instant), 8);
  }
  {
    ScopedTimeZone la("PST8PDT,M3.2.0,M11.1.0");
    EXPECT_EQ(format_date(local_date(instant)), "2026-03-01");
  }
}

TEST(GamificationClock, EndOfLocalDayIsTheLastMillisecondInUtc) {
  ScopedTimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");  // POSIX rules: no zone database needed
  // In winter Berlin is UTC+1, so local 23:59:59.999 is 22:59:59.999Z; in July it is UTC+2, giving
  // 21:59:59.999Z.
  EXPECT_EQ(iso_time(end_of_local_day(*parse_date("2026-01-15"))), "2026-01-15T22:59:59.999Z");
  EXPECT_EQ(iso_time(end_of_local_day(*parse_date("2026-07-15"))), "2026-07-15T21:59:59.999Z");
  // The day summer time starts has 23 hours.
  EXPECT_EQ(iso_time(start_of_local_day(*parse_date("2026-03-29"))), "2026-03-28T23:00:00.000Z");
  // 29 March 2026 is the last Sunday of March: it runs from 23:00Z the day before to
  // 21:59:59.999Z, which is 23 hours.
  EXPECT_EQ(iso_time(end_of_local_day(*parse_date("2026-03-29"))), "2026-03-29T21:59:59.999Z");
}

TEST(GamificationClock, ParsesOnlyWellFormedDatesAndInstants) {
  EXPECT_TRUE(parse_iso_utc("2026-03-01T10:00:00Z"));
  EXPECT_EQ(iso_time(*parse_iso_utc("2026-03-01T10:00:00.042Z")), "2026-03-01T10:00:00.042Z");
  // Rejected in order: empty text, a date alone, no Z, 30 February, a one-digit fraction, and an
  // explicit offset.
  for (const char* bad : {"", "2026-03-01", "2026-03-01T10:00:00", "2026-02-30T10:00:00Z", "2026-03-01T10:00:00.1Z",
                          "2026-03-01T10:00:00+01:00"})
    EXPECT_FALSE(parse_iso_utc(bad)) << bad;
  // Rejected in order: an unpadded month, 29 February in a non-leap year, no dashes, and
  // non-digits.
  for (const char* bad : {"2026-3-01", "2026-02-29", "20260301", "abcd-ef-gh"}) EXPECT_FALSE(parse_date(bad)) << bad;
  EXPECT_EQ(format_date(start_of_week(*parse_date("2026-12-17"))), "2026-12-14");  // Thursday → Monday
  EXPECT_EQ(format_date(start_of_week(*parse_date("2026-12-14"))), "2026-12-14");
  EXPECT_EQ(format_date(start_of_week(*parse_date("2026-12-20"))), "2026-12-14");  // Sunday
}

}  // namespace
}  // namespace tully::domain
