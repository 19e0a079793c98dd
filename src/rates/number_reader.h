#pragma once
// The decimal number grammar shared by the rate sheet and the amount fields:
//   [+-]? ( digits with at most one '.', at least one digit, then optionally [eE][+-]?digits
//         | "inf" | "infinity" | "nan" in any letter case )
// and nothing else: no spaces, separators, hexadecimal or "nan(...)".

#include <optional>
#include <string_view>

namespace rates {

// The binary64 nearest to the whole of `text` (ties to even), or none when `text` is not in
// the grammar. Too large a value reads as an infinity of its sign, too small as a zero of
// its sign; the words give an infinity, or a NaN, with the sign written.
std::optional<double> read_number(std::string_view text);

}  // namespace rates
