// The NT$ text and the clipboard text of converted amounts, in binary64 exactly as the
// rounding is written, including the values where decimal intuition and binary64 disagree.
#include "view/amount_format.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "view/copy_button.h"

using namespace view;

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double QUIET_NAN = std::numeric_limits<double>::quiet_NaN();
constexpr double TWO_TO_53 = 9007199254740992.0;
constexpr double TWO_TO_64 = 18446744073709551616.0;

struct Case {
  double value;
  double rounded;
  const char* shown;
  const char* copied;
};

// Rows of the rounding examples, plus the binary64 traps: 1.005 sits below itself, 2.675 × 100
// is exactly 267.5, 999.995 × 100 lands exactly on a half.
const Case CASES[] = {
    {1234.5, 1234.5, "NT$ 1,234.50", "1234.50"},
    {1234567.891, 1234567.89, "NT$ 1,234,567.89", "1234567.89"},
    {1000000, 1000000, "NT$ 1,000,000.00", "1000000.00"},
    {123, 123, "NT$ 123.00", "123.00"},
    {3150, 3150, "NT$ 3,150.00", "3150.00"},
    {-63, -63, "NT$ -63.00", "-63.00"},
    {0, 0, "NT$ 0.00", "0.00"},
    {0.004, 0, "NT$ 0.00", "0.00"},
    {0.005, 0.01, "NT$ 0.01", "0.01"},
    {-0.005, -0.01, "NT$ -0.01", "-0.01"},
    {0.125, 0.13, "NT$ 0.13", "0.13"},
    {1.005, 1, "NT$ 1.00", "1.00"},
    {2.675, 2.68, "NT$ 2.68", "2.68"},
    {999.995, 1000, "NT$ 1,000.00", "1000.00"},
    {-3250, -3250, "NT$ -3,250.00", "-3250.00"},
    {1e-9, 0, "NT$ 0.00", "0.00"},
    {38886.75, 38886.75, "NT$ 38,886.75", "38886.75"},
    {TWO_TO_53, TWO_TO_53, "NT$ 9,007,199,254,740,992.00", "9007199254740992.00"},
};

TEST(AmountFormat, RoundsFormatsAndCopiesEveryExample) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(testing::Message() << "value " << std::hexfloat << c.value);
    EXPECT_EQ(round_to_cents(c.value), c.rounded);
    EXPECT_EQ(format_twd(c.value), c.shown);
    EXPECT_EQ(format_copy_text(c.value), c.copied);
  }
}

TEST(AmountFormat, NegativeZeroIsShownUnsignedButCopiedWithItsSign) {
  for (double v : {-0.0, -0.004}) {
    SCOPED_TRACE(v);
    const double r = round_to_cents(v);
    EXPECT_EQ(r, 0.0);
    EXPECT_TRUE(std::signbit(r));
    EXPECT_EQ(format_twd(v), "NT$ 0.00");
    EXPECT_EQ(format_copy_text(v), "-0.00");
  }
  EXPECT_FALSE(std::signbit(round_to_cents(0.004)));
}

// Beyond 2^64 the whole part no longer fits an unsigned 64-bit integer; the text then carries
// the exact digits of the binary64 (an integer there) and cents 00, rather than a saturated or
// undefined conversion.
TEST(AmountFormat, HugeFiniteValuesShowTheirExactDigits) {
  EXPECT_EQ(format_twd(TWO_TO_64), "NT$ 18,446,744,073,709,551,616.00");
  EXPECT_EQ(format_twd(-TWO_TO_64), "NT$ -18,446,744,073,709,551,616.00");
  EXPECT_EQ(format_copy_text(TWO_TO_64), "18446744073709551616.00");
  EXPECT_EQ(format_twd(1e20), "NT$ 100,000,000,000,000,000,000.00");
  // The largest binary64 below 2^64 still goes through the unsigned whole part.
  EXPECT_EQ(format_twd(std::nextafter(TWO_TO_64, 0.0)), "NT$ 18,446,744,073,709,549,568.00");

  // So large that × 100 overflows: already a whole number, it rounds to itself.
  EXPECT_EQ(round_to_cents(std::numeric_limits<double>::max()), std::numeric_limits<double>::max());
  EXPECT_EQ(round_to_cents(-std::numeric_limits<double>::max()),
            -std::numeric_limits<double>::max());
  const std::string max = format_twd(std::numeric_limits<double>::max());
  EXPECT_EQ(max.substr(0, 12), "NT$ 179,769,");
  EXPECT_EQ(max.substr(max.size() - 11), ",858,368.00");
  EXPECT_EQ(max.size(), 4 + 309 + 102 + 3);  // 309 digits, 102 commas, ".00"
  const std::string max_copied = format_copy_text(std::numeric_limits<double>::max());
  EXPECT_EQ(max_copied.size(), 309 + 3);
}

TEST(AmountFormat, NonFiniteValuesShowNoAmount) {
  EXPECT_EQ(format_twd(INF), "NT$ --");
  EXPECT_EQ(format_twd(-INF), "NT$ --");
  EXPECT_EQ(format_twd(QUIET_NAN), "NT$ --");
}

TEST(AmountFormat, GroupsThousandsFromTheRight) {
  const std::pair<const char*, const char*> cases[] = {
      {"0", "0"},
      {"7", "7"},
      {"999", "999"},
      {"1000", "1,000"},
      {"12345", "12,345"},
      {"123456", "123,456"},
      {"1234567", "1,234,567"},
      {"", ""},
  };
  for (const auto& [digits, grouped] : cases) EXPECT_EQ(group_thousands(digits), grouped) << digits;
}

}  // namespace
