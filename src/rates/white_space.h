#pragma once
// Unicode White_Space in UTF-8 text: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000. (U+FEFF and U+200B are not.)

#include <cstddef>
#include <string_view>

namespace rates {

// Byte length of the White_Space character that `text` starts with, or 0 when it starts
// with anything else (or is empty).
std::size_t white_space_prefix_length(std::string_view text);

// `text` without the White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace rates
