#pragma once
// The download's 10-second deadline seen from outside, by a test that times a download only
// the deadline ends. It cannot end sooner: the HTTP client counts from the start of its
// transfer, which the test's clock starts before (a few milliseconds of rounding are allowed).
// How much later it ends is the machine's doing: 1 to 3 ms with 15 busy loops and 16 such tests
// at once on 15 cores, 0 to 4 ms with 12 of them and 8 busy loops on two cores. A second of
// slack keeps far heavier loads (sanitizer builds) inside and still tells 10 s from 11 or 12.

#include <chrono>

#include <gtest/gtest.h>

namespace test_support {

inline constexpr std::chrono::milliseconds DOWNLOAD_DEADLINE{10'000};
inline constexpr std::chrono::milliseconds EARLIEST =
    DOWNLOAD_DEADLINE - std::chrono::milliseconds(5);
inline constexpr std::chrono::milliseconds LATEST =
    DOWNLOAD_DEADLINE + std::chrono::milliseconds(1'000);

// Checks that a download that took `took` was ended by the deadline, and records the figure in
// the test's XML report ("took_ms").
inline void expect_ended_by_the_deadline(std::chrono::steady_clock::duration took) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took);
  testing::Test::RecordProperty("took_ms", static_cast<int>(ms.count()));
  EXPECT_GE(ms, EARLIEST) << "ended before the deadline";
  EXPECT_LT(ms, LATEST) << "ended after the deadline by more than a loaded machine delays it";
}

}  // namespace test_support
