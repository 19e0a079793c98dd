#include "rates/number_reader.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace rates {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (to_lower(text[i]) != lower_word[i]) return false;
  }
  return true;
}

// What the grammar check learns about an unsigned decimal numeral, enough to tell, when
// from_chars finds it out of range, whether it overflowed or underflowed.
struct DecimalShape {
  // Decimal exponent of the first non-zero digit (1 for "12.3", -2 for "0.012"), saturated.
  std::int64_t leading_exponent = 0;
};

constexpr std::int64_t EXPONENT_SATURATION = std::int64_t{1} << 40;

// Checks that all of `text` is digits with at most one point, at least one digit, then
// optionally [eE][+-]?digits; returns the shape of the numeral, or none.
std::optional<DecimalShape> check_decimal(std::string_view text) {
  std::size_t i = 0;
  std::size_t digits = 0;
  std::int64_t integer_significant = 0;  // significant digits before the point
  std::int64_t fraction_zeros = 0;       // zeros after the point before the first non-zero
  bool seen_nonzero = false;
  while (i < text.size() && is_digit(text[i])) {
    if (text[i] != '0') seen_nonzero = true;
    if (seen_nonzero) ++integer_significant;
    ++digits;
    ++i;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) {
      if (text[i] != '0') seen_nonzero = true;
      if (!seen_nonzero) ++fraction_zeros;
      ++digits;
      ++i;
    }
  }
  if (digits == 0) return std::nullopt;
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t exponent_start = i;
    while (i < text.size() && is_digit(text[i])) {
      if (exponent < EXPONENT_SATURATION) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (i == exponent_start) return std::nullopt;
    if (negative) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;
  const std::int64_t position =
      integer_significant > 0 ? integer_significant - 1 : -(fraction_zeros + 1);
  return DecimalShape{position + exponent};
}

}  // namespace

std::optional<double> read_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const auto with_sign = [negative](double magnitude) { return negative ? -magnitude : magnitude; };

  if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity")) {
    return with_sign(std::numeric_limits<double>::infinity());
  }
  if (equals_ignoring_case(text, "nan")) return with_sign(std::numeric_limits<double>::quiet_NaN());

  const std::optional<DecimalShape> shape = check_decimal(text);
  if (!shape) return std::nullopt;

  // The grammar is a subset of from_chars' general format once the sign is off, so it reads
  // the whole text; it rounds to nearest, ties to even. Negating afterwards is exact.
  double magnitude = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude,
                                            std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    // A non-zero value outside the finite range lies above 1e308 or below 1e-323, so the
    // exponent of its leading digit tells the two apart.
    magnitude = shape->leading_exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;  // cannot happen for text the grammar accepted
  }
  return with_sign(magnitude);
}

}  // namespace rates
