// Rounding and the two amount texts on arbitrary doubles: well-formed texts, and below 2^46
// the shown and the copied text carry the same digits as the rounded value.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "view/amount_format.h"
#include "view/copy_button.h"

using namespace view;

namespace {

// "[-]digits.dd" with a non-empty integer part and no leading zero.
bool plain_two_decimals(const std::string& text) {
  std::size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  const auto point = text.find('.');
  // Exactly two characters must follow the point, and at least one must stand between the sign and
  // the point, so "-.50" is refused.
  if (point == std::string::npos || point == i || text.size() != point + 3) return false;
  // "0.05" passes because its zero is the whole integer part; "05.10" does not.
  if (text[i] == '0' && point != i + 1) return false;
  for (std::size_t k = i; k < text.size(); ++k) {
    if (k != point && (text[k] < '0' || text[k] > '9')) return false;
  }
  return true;
}

// "NT$ [-]d{1,3}(,ddd)*.dd"
bool shown_two_decimals(const std::string& text, std::string& digits) {
  if (text.rfind("NT$ ", 0) != 0) return false;
  std::size_t i = 4;
  if (i < text.size() && text[i] == '-') ++i;
  const auto point = text.find('.', i);
  if (point == std::string::npos || text.size() != point + 3) return false;
  std::size_t group = 0;
  bool first = true;
  digits.clear();
  for (std::size_t k = i; k < point; ++k) {
    if (text[k] == ',') {
      // The leading group may have one to three digits and later ones exactly three: in "1,234.50"
      // the comma comes after one digit. The check after the loop applies the same rule to the
      // group before the point.
      if ((first && (group == 0 || group > 3)) || (!first && group != 3)) return false;
      first = false;
      group = 0;
    } else if (text[k] >= '0' && text[k] <= '9') {
      ++group;
      digits += text[k];
    } else {
      return false;
    }
  }
  if ((first && (group == 0 || group > 3)) || (!first && group != 3)) return false;
  for (std::size_t k = point + 1; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
    digits += text[k];
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Returning -1 tells libFuzzer to keep the input out of its corpus.
  if (size != sizeof(double)) return -1;
  double v;
  std::memcpy(&v, data, sizeof v);

  const double rounded = round_to_cents(v);
  const std::string shown = format_twd(v);
  if (!std::isfinite(v)) {
    if (shown != "NT$ --") std::abort();
    return 0;
  }
  const std::string copied = format_copy_text(v);
  std::string shown_digits;
  if (!shown_two_decimals(shown, shown_digits)) std::abort();
  if (!plain_two_decimals(copied)) std::abort();

  // Below 2^46 neighbouring doubles are at most 2^-7, about 0.0078, apart, which is finer than a
  // cent. From there on the gap is 0.0156, so two decimals no longer identify a value.
  if (std::fabs(rounded) < 0x1p46) {
    std::string copied_digits;
    for (char c : copied) {
      if (c >= '0' && c <= '9') copied_digits += c;
    }
    if (copied_digits != shown_digits) std::abort();
    // The digit comparison ignores the sign; reading the text back covers it.
    const double back = std::strtod(copied.c_str(), nullptr);
    if (back != rounded) std::abort();
  }
  return 0;
}
