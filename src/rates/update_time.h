#pragma once
// The update-time text of a snapshot.

#include <cstdint>
#include <string>

namespace rates {

// `seconds` since 1970-01-01 00:00:00 UTC as "YYYY-MM-DD HH:MM:SS" in UTC+8 (no daylight
// saving, the computer's zone is not consulted). Negative seconds count as 0.
std::string format_update_time(std::int64_t seconds);

// The real-time clock as whole seconds since the Unix epoch; a clock before 1970 reads 0.
std::int64_t unix_seconds_now();

}  // namespace rates
