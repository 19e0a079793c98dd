// The copy confirmation as a function of the press and the moment asked about.
#include "view/copy_button.h"

#include <chrono>

#include <gtest/gtest.h>

using namespace view;
using namespace app;

namespace {

using std::chrono::nanoseconds;

TEST(CopyConfirmation, LastsJustUnderOnePointTwoSecondsForTheCodePressed) {
  const MonotonicInstant pressed{std::chrono::hours(5)};
  const CopiedMark copied{{"USD", pressed}};
  const struct {
    nanoseconds after;
    bool confirming;
  } cases[] = {
      {nanoseconds(0), true},
      {nanoseconds(1'199'999'999), true},
      {nanoseconds(1'200'000'000), false},
      {nanoseconds(1'200'000'001), false},
      {std::chrono::hours(1), false},
      {-std::chrono::seconds(3), true},  // a clock read earlier than the press counts as no time
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_confirming(copied, "USD", pressed + c.after), c.confirming) << c.after.count();
  }
}

TEST(CopyConfirmation, OnlyTheRowWhoseCodeWasPressed) {
  const MonotonicInstant pressed{std::chrono::seconds(10)};
  const CopiedMark copied{{"USD", pressed}};
  EXPECT_FALSE(is_confirming(copied, "JPY", pressed));
  EXPECT_FALSE(is_confirming(copied, "usd", pressed));
  EXPECT_FALSE(is_confirming(copied, "USD ", pressed));
  EXPECT_FALSE(is_confirming(std::nullopt, "USD", pressed));
}

}  // namespace
