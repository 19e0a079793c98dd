#include "rates/utf8_repair.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

using namespace rates;

namespace {

// U+FFFD, written short so that the expected texts line up with their inputs.
#define R "\xEF\xBF\xBD"

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text += digits[byte >> 4];
    text += digits[byte & 0xF];
    text += ' ';
  }
  return text;
}

TEST(RepairUtf8, ValidTextIsUnchanged) {
  for (const std::string_view text : {
           "", "abc", "台灣銀行 即期賣出", "\x7F", "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80",
           "\xED\x9F\xBF",      // U+D7FF, just below the surrogates
           "\xEE\x80\x80",      // U+E000, just above them
           "\xEF\xBB\xBF",      // U+FEFF
           "\xF0\x90\x80\x80",  // U+10000
           "\xF0\x9F\x98\x80",  // U+1F600
           "\xF4\x8F\xBF\xBF",  // U+10FFFF
       }) {
    EXPECT_EQ(repair_utf8(text), text) << hex(text);
  }
}

// One U+FFFD per maximal subpart: a lead byte and the continuation bytes that could still
// begin a well-formed sequence; any other byte stands alone.
TEST(RepairUtf8, EachMaximalInvalidSubpartBecomesOneReplacement) {
  // A hex escape followed by a hex digit needs two adjacent literals, which clang-format would
  // put on lines of their own.
  // clang-format off
  const struct {
    std::string_view bytes;
    std::string_view repaired;
  } cases[] = {
      {"\x80", R},
      {"\xBF\x80", R R},
      {"\xC0\xAF", R R},                  // overlong "/"
      {"\xC1\xBF", R R},
      {"\xE0\x80\xAF", R R R},            // overlong, caught at the second byte
      {"\xF0\x80\x80", R R R},
      {"\xF0\x8F\xBF\xBF", R R R R},
      {"\xED\xA0\x80", R R R},            // surrogate U+D800
      {"\xED\xBF\xBF", R R R},
      {"\xF4\x90\x80\x80", R R R R},      // above U+10FFFF
      {"\xF5\x80\x80\x80", R R R R},
      {"\xF8\x88\x80\x80\x80", R R R R R},
      {"\xFE", R},
      {"\xFF", R},
      {"\xC2", R},                        // truncated at the end of the text
      {"\xE2\x82", R},
      {"\xF0\x9F\x98", R},
      {"\xE2\x82" "A", R "A"},
      {"\xF0\x9F\x98" "A", R "A"},
      {"\xC2\xC2\xA0", R "\xC2\xA0"},
      {"\xE2\x82\xE2\x82\xAC", R "\xE2\x82\xAC"},
      // The Unicode Standard's own example of the practice.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" R R R "b" R "c" R R "d"},
      {"32.105\xFF,\xE5\x8F\xB0", "32.105" R ",\xE5\x8F\xB0"},
  };
  // clang-format on
  for (const auto& [bytes, repaired] : cases) EXPECT_EQ(repair_utf8(bytes), repaired) << hex(bytes);
}

// Long ASCII runs are checked several bytes at a time; a bad byte at any offset of such a run,
// or a character straddling two runs, must still be found.
TEST(RepairUtf8, FindsBadBytesAtEveryOffsetOfAsciiRuns) {
  for (std::size_t at = 0; at <= 24; ++at) {
    const std::string ascii(24, 'a');
    EXPECT_EQ(repair_utf8(ascii.substr(0, at) + "\x80" + ascii.substr(at)),
              ascii.substr(0, at) + R + ascii.substr(at))
        << "at " << at;
    const std::string valid = ascii.substr(0, at) + "\xE5\x8F\xB0" + ascii.substr(at);
    EXPECT_EQ(repair_utf8(valid), valid) << "at " << at;
  }
}

#undef R

}  // namespace
