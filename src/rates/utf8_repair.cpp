#include "rates/utf8_repair.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rates {
namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// How the character at `at` reads: `length` bytes, valid or, when not, the maximal subpart
// (the longest start of a well-formed sequence, at least one byte) that becomes one U+FFFD.
struct Sequence {
  std::size_t length;
  bool valid;
};

Sequence read_sequence(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
  const unsigned lead = byte(0);
  if (lead < 0x80) return {1, true};

  // Well-formed sequences (Unicode Table 3-7): the lead fixes the length and the range of the
  // second byte, which excludes overlong forms, surrogates and values above U+10FFFF.
  std::size_t length = 0;
  unsigned second_low = 0x80;
  unsigned second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return {1, false};  // a continuation byte, C0, C1 or F5..FF cannot start a character
  }

  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= bytes.size()) return {i, false};
    const unsigned low = i == 1 ? second_low : 0x80;
    const unsigned high = i == 1 ? second_high : 0xBF;
    if (byte(i) < low || byte(i) > high) return {i, false};
  }
  return {length, true};
}

// Length of the longest valid start of `bytes`, skipping ASCII eight bytes at a time since
// the bank's sheet is mostly ASCII.
std::size_t valid_prefix_length(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at >= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + at, sizeof word);
      if ((word & 0x8080808080808080u) == 0) {
        at += 8;
        continue;
      }
    }
    const Sequence sequence = read_sequence(bytes, at);
    if (!sequence.valid) return at;
    at += sequence.length;
  }
  return at;
}

}  // namespace

std::string repair_utf8(std::string_view bytes) {
  std::size_t valid = valid_prefix_length(bytes);
  if (valid == bytes.size()) return std::string(bytes);

  // Valid runs are copied whole; each invalid subpart between them becomes one U+FFFD.
  std::string repaired;
  repaired.reserve(bytes.size() + REPLACEMENT_CHARACTER.size());
  while (true) {
    repaired.append(bytes.substr(0, valid));
    bytes.remove_prefix(valid);
    if (bytes.empty()) return repaired;
    repaired.append(REPLACEMENT_CHARACTER);
    bytes.remove_prefix(read_sequence(bytes, 0).length);
    valid = valid_prefix_length(bytes);
  }
}

}  // namespace rates
