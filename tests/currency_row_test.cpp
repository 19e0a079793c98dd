// Reading the amount a user typed, and the conversion a row shows.
#include "view/currency_row.h"

#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "view/amount_format.h"

using namespace rates;
using namespace view;
using namespace app;

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double QUIET_NAN = std::numeric_limits<double>::quiet_NaN();

TEST(ParseAmount, RemovesWhiteSpaceAndCommasAnywhere) {
  const struct {
    const char* text;
    double number;
  } cases[] = {
      {"1 234", 1234},
      {" 1,234.5 ", 1234.5},
      {"1,2,3,4", 1234},
      {"1\u3000000", 1000},
      {"\u30001 000\u3000", 1000},
      {"\t1\n2\v3\f4\r", 1234},
      {"\u00a01\u20002\u200a3\u20284\u20295\u202f6\u205f7\u16808\u0085", 12345678},
      {"5.", 5},
      {".5", 0.5},
      {"+1e3", 1000},
      {"2.5E-2", 0.025},
      {"-2", -2},
      {"1e400", INF},
      {"-1e400", -INF},
      {"INFINITY", INF},
      {"-inf", -INF},
  };
  for (const auto& c : cases) {
    const std::optional<double> number = parse_amount(c.text);
    ASSERT_TRUE(number.has_value()) << c.text;
    EXPECT_EQ(*number, c.number) << c.text;
  }
  // Negative zero compares equal to 0.0, so the table's EXPECT_EQ could not tell whether the sign
  // survived; signbit can.
  const std::optional<double> negative_zero = parse_amount("-0");
  ASSERT_TRUE(negative_zero.has_value());
  EXPECT_EQ(*negative_zero, 0.0);
  EXPECT_TRUE(std::signbit(*negative_zero));
  // NaN is unequal even to itself, so it needs isnan instead of a row in the table.
  const std::optional<double> not_a_number = parse_amount("NaN");
  ASSERT_TRUE(not_a_number.has_value());
  EXPECT_TRUE(std::isnan(*not_a_number));
}

// Leftover characters reject the whole text instead of ending the number early: "1 e3x" becomes
// "1e3x", and the x makes it no number. Text with nothing left after removal is no number either,
// not zero.
TEST(ParseAmount, RejectsWhatIsNoNumberAfterRemoval) {
  // U+FF0C (full-width comma), U+200B (zero-width space) and full-width digits are not removed.
  for (const char* text :
       {"", " ", ",,,", "\u3000,\t", ".", "1e", "1.000.5", "1\uff0c000", "1\u200b000",
        "\uff11\uff10", "12abc", "NT$ 5", "0x10", "nan(1)", "1e+", "--1", "+", "1 e3x"}) {
    EXPECT_EQ(parse_amount(text), std::nullopt) << text;
  }
}

TEST(ConvertAmount, MultipliesByTheRateOrGivesNothing) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"1,234.5", "NT$ 38,886.75"},
      {"100", "NT$ 3,150.00"},
      {"-2", "NT$ -63.00"},
      {"+1e3", "NT$ 31,500.00"},
      {" 1 000 ", "NT$ 31,500.00"},
      {"\u30001\u3000000", "NT$ 31,500.00"},
      {"0", "NT$ 0.00"},
      {"", "NT$ --"},
      {" ", "NT$ --"},
      {",,,", "NT$ --"},
      {"1\uff0c000", "NT$ --"},
      {"1.000.5", "NT$ --"},
      {"12abc", "NT$ --"},
  };
  // Comparing the formatted text covers parsing, multiplying and formatting together: "1,234.5" is
  // read as 1234.5, times 31.5 is 38886.75, shown with grouping and two decimals.
  for (const auto& c : cases) {
    const std::optional<double> converted = convert_amount(c.text, 31.5);
    EXPECT_EQ(converted ? format_twd(*converted) : std::string(NO_AMOUNT_TEXT), c.shown) << c.text;
  }
}

// Infinities and NaN are no amount of money: such a product shows "NT$ --" and copies nothing,
// like an unknown rate.
TEST(ConvertAmount, NoAmountForAnUnknownRateOrANonFiniteProduct) {
  EXPECT_EQ(convert_amount("100", QUIET_NAN), std::nullopt);
  EXPECT_EQ(convert_amount("inf", 31.5), std::nullopt);
  EXPECT_EQ(convert_amount("nan", 31.5), std::nullopt);
  EXPECT_EQ(convert_amount("100", INF), std::nullopt);
  EXPECT_EQ(convert_amount("0", INF), std::nullopt);       // 0 × inf is NaN
  EXPECT_EQ(convert_amount("1e300", 1e10), std::nullopt);  // overflows to infinity
  // Zero and negative rates still give an amount, since the product is finite.
  EXPECT_EQ(convert_amount("100", 0.0), 0.0);
  EXPECT_EQ(convert_amount("100", -1.5), -150.0);
  // The expected value is the same double multiplication, so both sides round alike.
  EXPECT_EQ(convert_amount("1e300", 1e5), 1e300 * 1e5);  // huge but finite: shown
}

}  // namespace
