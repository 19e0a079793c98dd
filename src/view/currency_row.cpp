#include "view/currency_row.h"

#include <chrono>
#include <cmath>

#include "rates/number_reader.h"
#include "rates/white_space.h"
#include "view/amount_format.h"
#include "view/copy_button.h"
#include "view/rate_cell.h"

namespace view {
namespace {

constexpr float GAP = 4.0f;
constexpr ui::Vec2 AMOUNT_BOX{120.0f, 28.0f};
constexpr float ARROW_SIZE = 14.0f;
constexpr float RESULT_SIZE = 15.0f;
// A result too long for the space between the arrow and the button is drawn smaller, down to
// this size, before its start is cut.
constexpr float RESULT_MIN_SIZE = 9.0f;
constexpr std::string_view NEW_ENTRY_AMOUNT = "0";

}  // namespace

std::optional<double> parse_amount(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ',') {
      ++i;
    } else if (const std::size_t space = rates::white_space_prefix_length(text.substr(i));
               space > 0) {
      i += space;
    } else {
      // One byte at a time is safe: no UTF-8 continuation byte starts a White_Space character.
      kept += text[i++];
    }
  }
  if (kept.empty()) return std::nullopt;
  return rates::read_number(kept);
}

std::optional<double> convert_amount(std::string_view amount_text, double rate) {
  const std::optional<double> amount = parse_amount(amount_text);
  if (!amount || std::isnan(rate)) return std::nullopt;
  const double product = *amount * rate;
  // NaN and infinities are no amount of money: show "NT$ --" and offer nothing to copy.
  if (!std::isfinite(product)) return std::nullopt;
  return product;
}

void draw_currency_row(ui::Context& ctx, const rates::RateRow& row, const RowColours& colours,
                       app::AmountMap& amounts, app::CopiedMark& copied) {
  draw_rate_cell(ctx, row.name, row.code, row.rate, colours.ink, colours.teal);
  ctx.space(GAP);

  auto entry = amounts.find(row.code);
  if (entry == amounts.end()) entry = amounts.emplace(row.code, NEW_ENTRY_AMOUNT).first;
  ctx.text_field("amount", entry->second, AMOUNT_HINT, AMOUNT_BOX);
  // A screen reader names the field after its row, and finds the row's label and the result
  // it changes from it.
  const std::string row_name = row.name + " " + row.code;
  ctx.accessible("amount", {.name = row_name + " " + std::string(AMOUNT_HINT),
                            .relations = {{ui::Relation::labelled_by, "name"},
                                          {ui::Relation::controller_for, "result"}}});

  ctx.label(ARROW_TEXT, {.size = ARROW_SIZE, .color = colours.muted}, "arrow");

  // Read after the field, so an edit made in this frame is converted in this frame.
  const std::optional<double> converted = convert_amount(entry->second, row.rate);
  const std::string result_text = converted ? format_twd(*converted) : std::string(NO_AMOUNT_TEXT);

  // Decided before the button is drawn: a press in this frame shows from the next one on.
  const bool confirming = is_confirming(copied, row.code, std::chrono::steady_clock::now());

  ctx.right_to_left([&] {
    draw_copy_button(ctx, converted, confirming, row.code, row_name, copied);
    ctx.space(GAP);
    ctx.label(result_text,
              {.size = RESULT_SIZE,
               .color = colours.amber,
               .strong = true,
               .monospace = true,
               .selectable = true,
               .fit = ui::Fit::shrink,
               .min_size = RESULT_MIN_SIZE},
              "result");
  });

  if (confirming) ctx.request_redraw_after(COPY_CONFIRM_REDRAW);
}

}  // namespace view
