#pragma once
// One row of the rates card: rate cell, amount field, arrow, converted amount and copy button.
// Rebuilt every frame; the amount text lives in the caller's map, keyed by currency code.

#include <optional>
#include <string_view>

#include "app/rate_app.h"
#include "rates/records.h"
#include "ui/ui.h"

namespace view {

inline constexpr std::string_view AMOUNT_HINT = "金額";
inline constexpr std::string_view ARROW_TEXT = "→";

// The number an amount text holds once every Unicode White_Space character and every ","
// is removed (anywhere in it), or none when nothing is left or it is not a number.
std::optional<double> parse_amount(std::string_view text);

// The amount times the rate, or none when the amount is no number, the rate is unknown (NaN)
// or the product is not finite (an "inf"/"nan" amount or an infinite rate: no NT$ figure).
std::optional<double> convert_amount(std::string_view amount_text, double rate);

struct RowColours {
  ui::Color ink, teal, muted, amber;
};

// Draws `row` into the horizontal row the caller opened, converting this frame's amount text.
// A code missing from `amounts` gets the entry "0". Asks for a redraw in COPY_CONFIRM_REDRAW
// while the row's copy confirmation shows.
void draw_currency_row(ui::Context& ctx, const rates::RateRow& row, const RowColours& colours,
                       app::AmountMap& amounts, app::CopiedMark& copied);

}  // namespace view
