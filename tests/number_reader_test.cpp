#include "rates/number_reader.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include <gtest/gtest.h>

using namespace rates;

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double MAX = std::numeric_limits<double>::max();
constexpr double TRUE_MIN = std::numeric_limits<double>::denorm_min();

struct Reading {
  std::string_view text;
  double value;
};

// Compared bit for bit so that -0 differs from 0 and a value one unit off is caught.
TEST(ReadNumber, ReadsTheNearestDouble) {
  const Reading cases[] = {
      {"32.105", 32.105},
      {"0", 0.0},
      {"-0", -0.0},
      {"+0.0", 0.0},
      {"-1.5", -1.5},
      {"1e2", 100.0},
      {".5", 0.5},
      {"7.", 7.0},
      {"5.", 5.0},
      {"+1e3", 1000.0},
      {"2.5E-2", 0.025},
      {"1E+2", 100.0},
      {"00012.5000", 12.5},
      {"0.1000000000000000055511151231257827021181583404541015625", 0.1},
      // Ties go to the even neighbour: 2^53 + 1 and 2^53 + 3 lie halfway.
      {"9007199254740993", 9007199254740992.0},
      {"9007199254740995", 9007199254740996.0},
      // The edges of the finite range.
      {"1.7976931348623157e308", MAX},
      {"0.0001e312", 1e308},
      {"4.9406564584124654e-324", TRUE_MIN},
      {"2.4703282292062328e-324", TRUE_MIN},
      // Out of range: an infinity or a zero, with the sign written.
      {"1.7976931348623159e308", INF},
      {"1e400", INF},
      {"-1e400", -INF},
      {"0.01e311", INF},
      {"1e99999999999999999999999", INF},
      {"2.4703282292062327e-324", 0.0},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"100000e-330", 0.0},
      {"1e-99999999999999999999999", 0.0},
      {"0e99999999999999999999", 0.0},
      {"-0.000e-99999", -0.0},
      // The words, in any letter case.
      {"inf", INF},
      {"INF", INF},
      {"+Inf", INF},
      {"-inf", -INF},
      {"INFINITY", INF},
      {"-InFiNiTy", -INF},
  };
  for (const auto& [text, value] : cases) {
    const std::optional<double> read = read_number(text);
    ASSERT_TRUE(read.has_value()) << text;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*read), std::bit_cast<std::uint64_t>(value))
        << text << " read as " << *read;
  }
}

TEST(ReadNumber, ReadsNanWithItsSign) {
  const struct {
    std::string_view text;
    bool negative;
  } cases[] = {{"nan", false},  {"NaN", false}, {"NAN", false},
               {"+nan", false}, {"-nan", true}, {"-NaN", true}};
  for (const auto& [text, negative] : cases) {
    const std::optional<double> read = read_number(text);
    ASSERT_TRUE(read.has_value()) << text;
    EXPECT_TRUE(std::isnan(*read)) << text;
    EXPECT_EQ(std::signbit(*read), negative) << text;
  }
}

// Several of these are read, at least in part, by std::from_chars or strtod.
TEST(ReadNumber, RejectsWhatIsNotInTheGrammar) {
  // A hex escape followed by a hex digit needs two adjacent literals, which clang-format would
  // put on lines of their own.
  // clang-format off
  const std::string_view cases[] = {
      "", "+", "-", ".", "+.", "-.", "e5", ".e5", "1e", "1e+", "1e-", "1E", "1e+-5", "1e5.5",
      "1.000.5", "1..0", "32.1 5", " 1", "1 ", "\t1", "1\n", "++1", "+-1", "--1", "1,000",
      "1_000", "12abc", "NT$5", "0x20", "0X1p3", "0x1.8p1", "nan(1)", "nan()", "nan(snan)",
      "infinit", "infinityy", "in", "na", "nana", "info", "inf.", "+-inf", "1inf",
      "\xEF\xBC\x91",  // a full-width digit one
      "1\xEF\xBC\x8C" "000",  // with a full-width comma; NOLINT(bugprone-suspicious-missing-comma)
      std::string_view("1\0", 2),
  };
  // clang-format on
  for (const std::string_view text : cases) {
    EXPECT_EQ(read_number(text), std::nullopt) << '"' << text << '"';
  }
}

}  // namespace
