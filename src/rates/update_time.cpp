#include "rates/update_time.h"

#include <chrono>
#include <cstdio>

namespace rates {
namespace {

constexpr std::uint64_t UTC_PLUS_8 = std::uint64_t{8} * 3600;
constexpr std::uint64_t SECONDS_PER_DAY = 86'400;

struct CivilDate {
  std::uint64_t year;
  unsigned month;
  unsigned day;
};

// Proleptic Gregorian date of `days` since 1970-01-01, in 400-year eras counted from March 1
// of year 0. Written out rather than taken from std::chrono because the calendar types there
// stop at year 32767, while any non-negative 64-bit count of seconds has a date here; every
// quantity is unsigned, so nothing can overflow.
CivilDate civil_from_days(std::uint64_t days) {
  const std::uint64_t z = days + 719'468;
  const std::uint64_t era = z / 146'097;
  const std::uint64_t day_of_era = z - era * 146'097;
  const std::uint64_t year_of_era =
      (day_of_era - day_of_era / 1'460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::uint64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::uint64_t month_from_march = (5 * day_of_year + 2) / 153;
  const auto day = static_cast<unsigned>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
  const auto month =
      static_cast<unsigned>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
  const std::uint64_t year = era * 400 + year_of_era + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

}  // namespace

std::string format_update_time(std::int64_t seconds) {
  // Unsigned from here: the largest int64 plus eight hours still fits.
  const std::uint64_t local = static_cast<std::uint64_t>(seconds < 0 ? 0 : seconds) + UTC_PLUS_8;
  const std::uint64_t of_day = local % SECONDS_PER_DAY;
  const CivilDate date = civil_from_days(local / SECONDS_PER_DAY);

  char text[48];
  const int length =
      std::snprintf(text, sizeof text, "%04llu-%02u-%02u %02u:%02u:%02u",
                    static_cast<unsigned long long>(date.year), date.month, date.day,
                    static_cast<unsigned>(of_day / 3600), static_cast<unsigned>(of_day % 3600 / 60),
                    static_cast<unsigned>(of_day % 60));
  return std::string(text, static_cast<std::size_t>(length));
}

std::int64_t unix_seconds_now() {
  const auto since_epoch =
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return since_epoch.count() < 0 ? 0 : static_cast<std::int64_t>(since_epoch.count());
}

}  // namespace rates
