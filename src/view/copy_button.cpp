#include "view/copy_button.h"

#include "view/amount_format.h"

namespace view {
namespace {

constexpr float LABEL_SIZE = 11.0f;
constexpr ui::Vec2 MIN_SIZE{48.0f, 24.0f};
constexpr int COPY_DECIMALS = 2;

}  // namespace

bool is_confirming(const app::CopiedMark& copied, std::string_view code,
                   app::MonotonicInstant now) {
  if (!copied || copied->first != code) return false;
  const auto elapsed =
      now < copied->second ? app::MonotonicInstant::duration::zero() : now - copied->second;
  return elapsed < COPY_CONFIRM_DURATION;
}

std::string format_copy_text(double v) {
  // Fixed notation writes the sign bit (so "-0.00") and rounds the exact binary value half to
  // even, with no locale and no exponent.
  return fixed_point_text(round_to_cents(v), COPY_DECIMALS);
}

void draw_copy_button(ui::Context& ctx, std::optional<double> converted, bool confirming,
                      std::string_view code, std::string_view row_name, app::CopiedMark& copied) {
  const ui::ButtonStyle style{.text_size = LABEL_SIZE,
                              .strong = false,
                              .enabled = converted.has_value(),
                              .min_size = MIN_SIZE};
  // A press shows the confirmation in the next frame, with no font rebuild first.
  ctx.expect_text(confirming ? COPY_LABEL : COPIED_LABEL,
                  {.size = style.text_size, .strong = style.strong});
  const std::string_view label = confirming ? COPIED_LABEL : COPY_LABEL;
  if (ctx.button("copy", label, style) && converted) {
    ctx.copy_text(format_copy_text(*converted));
    copied.emplace(std::string(code), std::chrono::steady_clock::now());
  }
  std::string name(label);
  name += ' ';
  name += row_name;
  name += ' ';
  name += RESULT_WORD;
  ctx.accessible("copy", {.name = std::move(name)});
}

}  // namespace view
