/*
 * Checks the conversion of Unix seconds to date-and-time text at UTC+8, and the clock reading that
 * supplies such seconds. Fixed cases pin the edges, a day-by-day sweep compares the date
 * arithmetic with the chrono calendar, and the clock is bracketed between two direct readings.
 */
#include "rates/update_time.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include <gtest/gtest.h>

using namespace rates;

namespace {

TEST(FormatUpdateTime, WritesUtcPlus8) {
  // The offset moves the date as well as the hour: 57,600 + 28,800 = 86,400, exactly one day. The
  // largest 64-bit value has no room for those 28,800 seconds, so adding them directly to it would
  // overflow.
  const struct {
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01 08:00:00"},
      {57'599, "1970-01-01 23:59:59"},
      {57'600, "1970-01-02 00:00:00"},  // the date turns at 16:00 UTC
      {1'700'000'000, "2023-11-15 06:13:20"},
      // Leap days, and the turn of the century years that have none.
      {951'753'600, "2000-02-29 00:00:00"},
      {1'709'222'399, "2024-02-29 23:59:59"},
      {4'107'513'599, "2100-02-28 23:59:59"},
      {4'107'513'600, "2100-03-01 00:00:00"},
      {13'574'534'400, "2400-02-29 00:00:00"},
      {253'402'271'999, "9999-12-31 23:59:59"},
      {253'402'272'000, "10000-01-01 00:00:00"},
      {std::numeric_limits<std::int64_t>::max(), "292277026596-12-04 23:30:07"},
      // A clock before 1970 counts as its start.
      {-1, "1970-01-01 08:00:00"},
      {std::int64_t{-86'400} * 365, "1970-01-01 08:00:00"},
      {std::numeric_limits<std::int64_t>::min(), "1970-01-01 08:00:00"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(format_update_time(seconds), text) << seconds;
}

// Every day from 1970 into the 27th century against the standard library's calendar.
TEST(FormatUpdateTime, AgreesWithTheStandardCalendarOnEveryDay) {
  using namespace std::chrono;
  const sys_days first = 1970y / January / 2;
  const sys_days last = 2600y / December / 31;
  for (sys_days day = first; day <= last; day += days{1}) {
    const year_month_day date{day};
    char expected[32];
    std::snprintf(expected, sizeof expected, "%04d-%02u-%02u 12:34:56",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()));
    // Taking off 8h gives the UTC instant whose UTC+8 reading is 12:34:56 on this date; the first
    // is 86,400 + 16,496 = 102,896.
    const seconds utc = (day + 12h + 34min + 56s - 8h).time_since_epoch();
    // ASSERT ends the sweep at the first wrong day, so one calendar error doesn't report every
    // later date.
    ASSERT_EQ(format_update_time(utc.count()), expected) << utc.count();
  }
}

TEST(UnixSecondsNow, ReadsTheSystemClockInSeconds) {
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const std::int64_t now = unix_seconds_now();
  const auto after = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  // Equality must pass, since all three readings usually fall within the same whole second.
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}

}  // namespace
