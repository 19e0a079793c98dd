// The number reader against strtod on the value and against a regular expression of the
// grammar on what it accepts.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

#include "rates/number_reader.h"

using namespace rates;

namespace {

const std::regex& grammar() {
  static const std::regex pattern(
      R"([+-]?((\d+\.?\d*|\.\d+)([eE][+-]?\d+)?|inf|infinity|nan))",
      std::regex::ECMAScript | std::regex::icase | std::regex::optimize);
  return pattern;
}

bool all_ascii_digits_or_grammar_chars(const std::string& text) {
  // std::regex's \d and icase follow the C++ locale; keep the comparison to plain ASCII input
  // where both sides mean the same thing.
  for (unsigned char c : text) {
    if (c == 0 || c >= 0x80) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64) return -1;  // longer texts add nothing the grammar does not already cover
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto value = read_number(text);

  if (all_ascii_digits_or_grammar_chars(text)) {
    const bool matches = std::regex_match(text, grammar());
    if (matches != value.has_value()) std::abort();
  } else if (value) {
    std::abort();  // the grammar is pure ASCII without NUL
  }

  if (value) {
    char* end = nullptr;
    const double expected = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) std::abort();
    if (std::isnan(expected) || std::isnan(*value)) {
      if (std::isnan(expected) != std::isnan(*value)) std::abort();
    } else if (std::memcmp(&expected, &*value, sizeof expected) != 0) {
      std::abort();
    }
  }
  return 0;
}
