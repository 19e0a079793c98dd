#include "view/amount_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace {

// 2^64, the first magnitude an unsigned 64-bit whole part cannot hold.
constexpr double TWO_TO_64 = 18446744073709551616.0;

// A binary64 as decimal digits without a fraction: std::to_chars at precision 0 writes the
// exact value, up to 309 digits.
constexpr std::size_t MAX_WHOLE_DIGITS = 320;

}  // namespace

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

  char buffer[MAX_WHOLE_DIGITS];
  std::to_chars_result written;
  std::uint64_t cents = 0;
  if (a < TWO_TO_64) {
    const auto whole = static_cast<std::uint64_t>(a);
    cents = static_cast<std::uint64_t>(std::round((a - static_cast<double>(whole)) * 100.0));
    written = std::to_chars(buffer, buffer + sizeof buffer, whole);
  } else {
    // Too large for the unsigned whole part; such a binary64 is an integer, so its exact
    // digits and no cents are its true value (converting it to an integer would be undefined).
    written = std::to_chars(buffer, buffer + sizeof buffer, a, std::chars_format::fixed, 0);
  }

  std::string text = "NT$ ";
  if (negative) text += '-';
  text += group_thousands(std::string_view(buffer, written.ptr));
  text += '.';
  if (cents < 10) text += '0';
  text += std::to_string(cents);
  return text;
}
