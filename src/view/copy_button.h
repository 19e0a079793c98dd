#pragma once
// The copy button at the end of each currency row and its 1.2-second confirmation. Only the
// last press is remembered, so at most one row confirms at a time.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/rate_app.h"
#include "ui/ui.h"

namespace view {

inline constexpr std::chrono::nanoseconds COPY_CONFIRM_DURATION{1'200'000'000};
inline constexpr std::chrono::nanoseconds COPY_CONFIRM_REDRAW{200'000'000};

inline constexpr std::string_view COPY_LABEL = "複製";
inline constexpr std::string_view COPIED_LABEL = "已複製";
// What a screen reader hears after the label and the row's name: "複製 美元 USD 結果".
inline constexpr std::string_view RESULT_WORD = "結果";

// True while less than COPY_CONFIRM_DURATION has passed since `copied` was set for `code`
// (a `now` earlier than the press counts as no time passed).
bool is_confirming(const app::CopiedMark& copied, std::string_view code, app::MonotonicInstant now);

// The clipboard text of a finite converted amount: the cents-rounded value in plain decimal
// with exactly two decimals (the exact binary64 rounded half to even), "-" for any negative
// sign (negative zero too), no grouping, never an exponent.
std::string format_copy_text(double v);

// COPIED_LABEL while `confirming`, else COPY_LABEL; enabled exactly when `converted` is
// present. A click copies format_copy_text(*converted) through `ctx` and sets `copied` to
// (code, now), replacing any earlier press. Assistive technology hears its label with the row
// it belongs to (`row_name`, "美元 USD").
void draw_copy_button(ui::Context& ctx, std::optional<double> converted, bool confirming,
                      std::string_view code, std::string_view row_name, app::CopiedMark& copied);

}  // namespace view
