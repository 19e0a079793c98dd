/*
 * Joins name and code into a bold heading and puts the rate below it in one fixed-width column,
 * the rate turned to text by format_rate, which sends all but NaN on to fixed_point_text.
 */
#include "view/rate_cell.h"

#include <cmath>

#include "view/amount_format.h"

namespace view {
namespace {

constexpr float RATE_CELL_WIDTH = 110.0f;
constexpr float NAME_SIZE = 14.0f;
constexpr float RATE_SIZE = 12.0f;
constexpr int RATE_DECIMALS = 4;

}  // namespace

std::string format_rate(double rate) {
  if (std::isnan(rate)) return std::string(UNKNOWN_RATE_TEXT);
  return fixed_point_text(rate, RATE_DECIMALS);
}

void draw_rate_cell(ui::Context& ctx, std::string_view name, std::string_view code, double rate,
                    ui::Color ink, ui::Color teal) {
  ctx.column(RATE_CELL_WIDTH, [&] {
    std::string heading;
    heading.reserve(name.size() + NAME_CODE_GAP.size() + code.size());
    heading += name;
    heading += NAME_CODE_GAP;
    heading += code;
    // draw_currency_row names the id "name" as the amount field's label, so the two must change
    // together.
    ctx.label(heading, {.size = NAME_SIZE, .color = ink, .strong = true}, "name");
    ctx.label(format_rate(rate), {.size = RATE_SIZE, .color = teal, .monospace = true}, "rate");
  });
}

}  // namespace view
