#pragma once
// The reason a download's outcome gives for failing, as the status line would show it.

#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "rates/records.h"

namespace test_support {

// The failure's reason ("(success)" for a sheet), also recorded in the test's XML report to show
// what a user would read.
inline std::string reason_of(const rates::FetchOutcome& outcome) {
  const auto* failure = std::get_if<rates::FetchFailure>(&outcome);
  std::string reason = failure != nullptr ? failure->reason : "(success)";
  testing::Test::RecordProperty("reason", reason);
  return reason;
}

}  // namespace test_support
