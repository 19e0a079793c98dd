#include "app/update.h"

#include <algorithm>
#include <limits>
#include <string>

#include "app/cjk_fonts.h"
#include "app/rate_app.h"
#include "rates/currencies.h"
#include "view/currency_row.h"
#include "view/palette.h"
#include "view/status_bar.h"

namespace {

constexpr ui::FrameStyle PAGE_STYLE{.fill = PAGE_FILL,
                                    .stroke = {},
                                    .stroke_width = 0,
                                    .corner_radius = 0,
                                    .inner = {18, 18, 18, 18}};
constexpr ui::FrameStyle CARD_STYLE{.fill = CARD_FILL,
                                    .stroke = CARD_STROKE,
                                    .stroke_width = 1,
                                    .corner_radius = 6,
                                    .inner = {14, 14, 10, 10}};
constexpr RowColours ROW_COLOURS{.ink = INK, .teal = TEAL, .muted = MUTED, .amber = AMBER};

constexpr float HEADING_SIZE = 20.0f;
constexpr float SUBTITLE_SIZE = 11.0f;
constexpr float BELOW_SUBTITLE = 12.0f;
constexpr float AROUND_SEPARATOR = 4.0f;
constexpr float SEPARATOR_SPACING = 6.0f;
constexpr float BELOW_CARD = 14.0f;

}  // namespace

std::string row_key(const std::vector<RateRow>& rows, std::size_t index) {
  const std::string& code = rows[index].code;
  const auto earlier = std::count_if(rows.begin(), rows.begin() + static_cast<long>(index),
                                     [&](const RateRow& row) { return row.code == code; });
  return earlier == 0 ? code : code + "#" + std::to_string(earlier + 1);
}

std::vector<RateRow> rows_to_show(const RateApp& app) {
  if (app.snapshot) return app.snapshot->rates;
  std::vector<RateRow> placeholders;
  placeholders.reserve(CURRENCIES.size());
  for (const Currency& currency : CURRENCIES) {
    placeholders.push_back({std::string(currency.code), std::string(currency.name),
                            std::numeric_limits<double>::quiet_NaN()});
  }
  return placeholders;
}

void RateApp::update(ui::Context& ctx) {
  if (!fonts_installed) {
    install_cjk_fonts(ctx);
    fonts_installed = true;  // also when no font was found: the step is tried once per run
  }
  // Before anything is drawn, so this frame already shows an outcome that has arrived.
  poll_fetch(*this, ctx);

  ctx.panel(PAGE_STYLE, [&] {
    ctx.label(HEADING_TEXT, {.size = HEADING_SIZE, .color = INK, .strong = true});
    ctx.label(SUBTITLE_TEXT, {.size = SUBTITLE_SIZE, .color = MUTED});
    ctx.space(BELOW_SUBTITLE);

    const std::vector<RateRow> rows = rows_to_show(*this);
    ctx.framed_group(CARD_STYLE, [&] {
      for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
          ctx.space(AROUND_SEPARATOR);
          ctx.separator(SEPARATOR_SPACING);
          ctx.space(AROUND_SEPARATOR);
        }
        // A row's widgets (the edit in its amount field above all) belong to its currency,
        // whichever rows the sheet had before it.
        ctx.keyed(row_key(rows, i), [&] {
          ctx.horizontal([&] { draw_currency_row(ctx, rows[i], ROW_COLOURS, amounts, copied); });
        });
      }
    });
    ctx.space(BELOW_CARD);

    ctx.horizontal([&] { draw_status_bar(ctx, *this, RED, MUTED); });
  });
}
