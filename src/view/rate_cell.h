#pragma once
// The rate cell at the left of each currency row: which currency, and its spot selling rate.

#include <string>
#include <string_view>

#include "ui/ui.h"

namespace view {

inline constexpr std::string_view UNKNOWN_RATE_TEXT = "--";
inline constexpr std::string_view NAME_CODE_GAP = "  ";

// A 110-point column: "name  code" above the rate with four decimals ("--" when NaN).
void draw_rate_cell(ui::Context& ctx, std::string_view name, std::string_view code, double rate,
                    ui::Color ink, ui::Color teal);

// The rate text of a rate cell: four decimals rounded half to even from the exact binary64,
// "--" for NaN, "inf"/"-inf" for infinities, no grouping.
std::string format_rate(double rate);

}  // namespace view
