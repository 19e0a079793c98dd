#pragma once
// The copy button at the end of each currency row and its 1.2-second confirmation.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ui/ui.h"

using MonotonicInstant = std::chrono::steady_clock::time_point;
// Which row's copy button was pressed last, and when.
using CopiedMark = std::optional<std::pair<std::string, MonotonicInstant>>;

inline constexpr std::chrono::nanoseconds COPY_CONFIRM_DURATION{1'200'000'000};
inline constexpr std::chrono::nanoseconds COPY_CONFIRM_REDRAW{200'000'000};

// True while less than COPY_CONFIRM_DURATION has passed since `copied` was set for `code`
// (a `now` earlier than the press counts as no time passed).
bool is_confirming(const CopiedMark& copied, std::string_view code, MonotonicInstant now);

// The clipboard text of a converted amount: the cents-rounded value in plain decimal with
// exactly two decimals, "-" for any negative sign (negative zero too), no grouping.
std::string format_copy_text(double v);

// "複製" or "已複製"; enabled exactly when `converted` holds a finite value. A click copies
// format_copy_text(converted) through `ctx` and records (code, now) in `copied`.
void draw_copy_button(ui::Context& ctx, std::optional<double> converted, bool confirming,
                      std::string_view code, CopiedMark& copied);
