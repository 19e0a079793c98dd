// The rate text of a rate cell: four decimals from the exact binary64 value of the rate.
#include "view/rate_cell.h"

#include <limits>
#include <utility>

#include <gtest/gtest.h>

namespace {

using view::format_rate;

TEST(RateText, FourDecimalsFromTheExactBinaryValue) {
  const std::pair<double, const char*> cases[] = {
      {31.5, "31.5000"},
      {0, "0.0000"},
      {0.2115, "0.2115"},
      {1.23456, "1.2346"},
      {35.12345, "35.1234"},  // stored just below the half
      {0.00005, "0.0001"},    // stored just above the half
      {-1.5, "-1.5000"},
      {1234567.0, "1234567.0000"},
      {std::numeric_limits<double>::quiet_NaN(), "--"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& [rate, text] : cases) EXPECT_EQ(format_rate(rate), text) << rate;
}

}  // namespace
