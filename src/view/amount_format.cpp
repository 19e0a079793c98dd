#include "view/amount_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace view {
namespace {

// 2^64, the first magnitude an unsigned 64-bit whole part cannot hold.
constexpr double TWO_TO_64 = 18446744073709551616.0;

// The longest fixed-notation text of a binary64 at the precisions used here: a sign, up to 309
// integer digits, the point and a few decimals.
constexpr std::size_t MAX_FIXED_TEXT = 320;

}  // namespace

std::string fixed_point_text(double v, int decimals) {
  char buffer[MAX_FIXED_TEXT];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
  return std::string(buffer, written.ptr);
}

double round_to_cents(double v) {
  const double hundredfold = v * 100.0;
  // Above about 1.8e306 the product overflows; such a binary64 is a whole number already, and
  // a finite amount must not round to an infinity.
  if (std::isinf(hundredfold) && std::isfinite(v)) return v;
  return std::round(hundredfold) / 100.0;
}

std::string group_thousands(std::string_view digits) {
  std::string grouped;
  grouped.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string format_twd(double v) {
  // The row shows no number for these; this keeps the function total.
  if (!std::isfinite(v)) return std::string(NO_AMOUNT_TEXT);

  const double r = round_to_cents(v);
  const bool negative = r < 0;  // negative zero is not below zero and gets no sign
  const double a = std::fabs(r);

  std::string whole_digits;
  std::uint64_t cents = 0;
  if (a < TWO_TO_64) {
    const auto whole = static_cast<std::uint64_t>(a);
    cents = static_cast<std::uint64_t>(std::round((a - static_cast<double>(whole)) * 100.0));
    whole_digits = std::to_string(whole);
  } else {
    // Too large for the unsigned whole part; such a binary64 is an integer, so its exact
    // digits and no cents are its true value (converting it to an integer would be undefined).
    whole_digits = fixed_point_text(a, 0);
  }

  std::string text = "NT$ ";
  if (negative) text += '-';
  text += group_thousands(whole_digits);
  text += '.';
  if (cents < 10) text += '0';
  text += std::to_string(cents);
  return text;
}

}  // namespace view
