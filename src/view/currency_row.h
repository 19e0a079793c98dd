#pragma once
// One row of the rates card: rate cell, amount field, arrow, converted amount and copy button.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "rates/records.h"
#include "ui/ui.h"
#include "view/copy_button.h"

using AmountMap = std::map<std::string, std::string, std::less<>>;

// The number an amount text holds once every Unicode White_Space character and every ","
// is removed (anywhere in it), or none when nothing is left or it is not a number.
std::optional<double> parse_amount(std::string_view text);

struct RowColours {
  ui::Color ink, teal, muted, amber;
};

// Draws `row` into the horizontal row the caller opened, converting this frame's amount text.
void draw_currency_row(ui::Context& ctx, const RateRow& row, const RowColours& colours,
                       AmountMap& amounts, CopiedMark& copied);
