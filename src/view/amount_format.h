#pragma once
// NT$ amounts: rounding to cents and the text a row shows. Binary64 arithmetic step by step,
// fixed separators whatever the locale.

#include <string>
#include <string_view>

namespace view {

// The result text of a row with nothing to convert.
inline constexpr std::string_view NO_AMOUNT_TEXT = "NT$ --";

// v × 100 rounded to an integer with halves away from zero, divided by 100 (keeps the sign,
// so values between -0.005 and 0 give negative zero). A finite v too large to multiply by 100
// is returned as it is (it is a whole number); a finite v never rounds to an infinity.
double round_to_cents(double v);

// "NT$ " then "-" for a negative rounded value, the whole dollars grouped by thousands, "."
// and two digits of cents: NT$ 1,234,567.89. A rounded magnitude of 2^64 or more shows its
// exact decimal digits with cents 00; a value that is not finite gives "NT$ --".
std::string format_twd(double v);

// `digits` (decimal digits only) with "," between groups of three counted from the right.
std::string group_thousands(std::string_view digits);

// `v` in fixed notation with `decimals` digits after the point, the exact binary64 rounded half
// to even, "-" for any negative sign; no locale, no grouping, never an exponent; "inf", "-inf"
// and "nan" for the values that are no number.
std::string fixed_point_text(double v, int decimals);

}  // namespace view
