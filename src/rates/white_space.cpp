#include "rates/white_space.h"

namespace rates {
namespace {

// Byte length of the White_Space character that ends `text`, or 0. Every multi-byte White_Space
// character starts with a lead byte (C2, E1, E2, E3) that can never be a continuation byte, so
// a tail that reads as one of them from its first byte is that character, whatever precedes it.
std::size_t white_space_suffix_length(std::string_view text) {
  for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    if (white_space_prefix_length(text.substr(text.size() - length)) == length) return length;
  }
  return 0;
}

}  // namespace

std::size_t white_space_prefix_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = [&](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  const unsigned lead = byte(0);
  if ((lead >= 0x09 && lead <= 0x0D) || lead == 0x20) return 1;
  switch (lead) {
    case 0xC2:  // U+0085, U+00A0
      return byte(1) == 0x85 || byte(1) == 0xA0 ? 2 : 0;
    case 0xE1:  // U+1680
      return byte(1) == 0x9A && byte(2) == 0x80 ? 3 : 0;
    case 0xE2: {
      const unsigned second = byte(1);
      const unsigned third = byte(2);
      if (second == 0x80) {  // U+2000..U+200A, U+2028, U+2029, U+202F
        return (third >= 0x80 && third <= 0x8A) || third == 0xA8 || third == 0xA9 || third == 0xAF
                   ? 3
                   : 0;
      }
      return second == 0x81 && third == 0x9F ? 3 : 0;  // U+205F
    }
    case 0xE3:  // U+3000
      return byte(1) == 0x80 && byte(2) == 0x80 ? 3 : 0;
    default:
      return 0;
  }
}

std::string_view trim_white_space(std::string_view text) {
  while (const std::size_t length = white_space_prefix_length(text)) text.remove_prefix(length);
  while (const std::size_t length = white_space_suffix_length(text)) text.remove_suffix(length);
  return text;
}

}  // namespace rates
