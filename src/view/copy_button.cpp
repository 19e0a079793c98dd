#include "view/copy_button.h"

#include <charconv>

#include "view/amount_format.h"

namespace {

constexpr float LABEL_SIZE = 11.0f;
constexpr ui::Vec2 MIN_SIZE{48.0f, 24.0f};

// Sign, up to 309 integer digits, the point and two decimals.
constexpr std::size_t MAX_COPY_TEXT = 320;

}  // namespace

bool is_confirming(const CopiedMark& copied, std::string_view code, MonotonicInstant now) {
  if (!copied || copied->first != code) return false;
  const auto elapsed =
      now < copied->second ? MonotonicInstant::duration::zero() : now - copied->second;
  return elapsed < COPY_CONFIRM_DURATION;
}

std::string format_copy_text(double v) {
  char buffer[MAX_COPY_TEXT];
  // Fixed notation at precision 2 writes the sign bit (so "-0.00") and rounds the exact
  // binary value half to even, with no locale and no exponent.
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, round_to_cents(v), std::chars_format::fixed, 2);
  return std::string(buffer, written.ptr);
}

void draw_copy_button(ui::Context& ctx, std::optional<double> converted, bool confirming,
                      std::string_view code, CopiedMark& copied) {
  const ui::ButtonStyle style{.text_size = LABEL_SIZE,
                              .strong = false,
                              .enabled = converted.has_value(),
                              .min_size = MIN_SIZE};
  if (ctx.button("copy", confirming ? COPIED_LABEL : COPY_LABEL, style) && converted) {
    ctx.copy_text(format_copy_text(*converted));
    copied.emplace(std::string(code), std::chrono::steady_clock::now());
  }
}
