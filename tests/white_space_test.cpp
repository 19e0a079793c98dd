/*
 * Checks how white space is recognised at the start of UTF-8 text and trimmed from its ends. A
 * helper encodes the code points of two tables, members and near misses, and the tests compare
 * byte lengths or whole strings with what is expected. Hand-written byte strings cover broken
 * sequences, which the helper cannot produce.
 */
#include "rates/white_space.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

using namespace rates;

namespace {

// Works only below 0x10000, since there is no four-byte form. 0x3000 becomes E3 80 80, and 0
// becomes a single NUL byte, not an empty string.
std::string utf8(char32_t code_point) {
  std::string text;
  if (code_point < 0x80) {
    text += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    text += static_cast<char>(0xC0 | (code_point >> 6));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    text += static_cast<char>(0xE0 | (code_point >> 12));
    text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return text;
}

constexpr char32_t WHITE_SPACE[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                    0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                    0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                    0x2029, 0x202F, 0x205F, 0x3000};

// Neighbours of the set and look-alikes that are not White_Space.
constexpr char32_t NOT_WHITE_SPACE[] = {
    0x00,   0x08,   0x0E,   0x1F,   0x21,   0x84,   0x86,   0x9F,   0xA1,   0x1681, 0x180E, 0x1FFF,
    0x200B, 0x200C, 0x2027, 0x202A, 0x202E, 0x2030, 0x205E, 0x2060, 0x2FFF, 0x3001, 0xFEFF, 0xFF0C};

TEST(WhiteSpace, PrefixLengthIsTheWholeCharacterForEveryMember) {
  for (const char32_t code_point : WHITE_SPACE) {
    // The added "1" must not be counted: U+0085 gives C2 85 31, so 2 is expected.
    const std::string text = utf8(code_point) + "1";
    // Unary plus makes the char32_t an integer, which std::hex can print.
    EXPECT_EQ(white_space_prefix_length(text), text.size() - 1) << "U+" << std::hex << +code_point;
  }
}

TEST(WhiteSpace, PrefixLengthIsZeroForOtherCharacters) {
  for (const char32_t code_point : NOT_WHITE_SPACE) {
    // The space that follows must not count, as only the first character decides.
    EXPECT_EQ(white_space_prefix_length(utf8(code_point) + " "), 0u)
        << "U+" << std::hex << +code_point;
  }
  // Truncated forms of members are not members.
  for (const std::string_view text : {"", "\xC2", "\xE2\x80", "\xE3\x80", "\xE1\x9A"}) {
    EXPECT_EQ(white_space_prefix_length(text), 0u) << text.size() << " bytes";
  }
}

TEST(WhiteSpace, TrimRemovesEveryMemberAtBothEndsOnly) {
  for (const char32_t code_point : WHITE_SPACE) {
    const std::string space = utf8(code_point);
    // Two leading copies show that trimming repeats, and the inner space must survive.
    EXPECT_EQ(trim_white_space(space + space + "U S" + space), "U S")
        << "U+" << std::hex << +code_point;
  }
  // A hex escape takes in every hex digit after it, so text such as "EUR" needs a separate literal
  // after one.
  const struct {
    std::string_view text;
    std::string_view trimmed;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"\xE3\x80\x80USD\xC2\xA0", "USD"},
      {"\xEF\xBB\xBFUSD", "\xEF\xBB\xBFUSD"},  // U+FEFF stays
      {"USD\xE2\x80\x8B", "USD\xE2\x80\x8B"},  // U+200B stays
      {"\xC2 1", "\xC2 1"},                    // a stray lead byte is not white space
      {"1 \xC2", "1 \xC2"},
      {"x\xE2\x80", "x\xE2\x80"},
  };
  for (const auto& [text, trimmed] : cases)
    EXPECT_EQ(trim_white_space(text), trimmed) << '"' << text << '"';
}

}  // namespace
