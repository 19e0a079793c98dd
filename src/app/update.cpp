#include "app/update.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "app/cjk_fonts.h"
#include "rates/currencies.h"
#include "view/currency_row.h"
#include "view/palette.h"
#include "view/status_bar.h"

namespace app {
namespace {

using view::AMBER;
using view::CARD_FILL;
using view::CARD_STROKE;
using view::INK;
using view::MUTED;
using view::PAGE_FILL;
using view::RED;
using view::TEAL;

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
constexpr view::RowColours ROW_COLOURS{.ink = INK, .teal = TEAL, .muted = MUTED, .amber = AMBER};

constexpr float HEADING_SIZE = 20.0f;
constexpr float SUBTITLE_SIZE = 11.0f;
constexpr float BELOW_SUBTITLE = 12.0f;
constexpr float AROUND_SEPARATOR = 4.0f;
constexpr float SEPARATOR_SPACING = 6.0f;
constexpr float BELOW_CARD = 14.0f;

constexpr const char* INITIAL_AMOUNT = "100";

// What the widgets of rows[index] are keyed by: its currency code, with "#2", "#3" ... for
// later rows of a code that came before, so repeated rows never share an edit.
std::string row_key(const std::vector<rates::RateRow>& rows, std::size_t index) {
  const std::string& code = rows[index].code;
  const auto earlier = std::count_if(rows.begin(), rows.begin() + static_cast<long>(index),
                                     [&](const rates::RateRow& row) { return row.code == code; });
  return earlier == 0 ? code : code + "#" + std::to_string(earlier + 1);
}

// The rows a frame shows: a copy of the snapshot's rows, or before the first success one
// placeholder per CURRENCIES row with a NaN rate.
std::vector<rates::RateRow> rows_to_show(const RateApp& app) {
  if (app.snapshot) return app.snapshot->rates;
  std::vector<rates::RateRow> placeholders;
  placeholders.reserve(rates::CURRENCIES.size());
  for (const rates::Currency& currency : rates::CURRENCIES) {
    placeholders.push_back({std::string(currency.code), std::string(currency.name),
                            std::numeric_limits<double>::quiet_NaN()});
  }
  return placeholders;
}

}  // namespace

std::unique_ptr<ui::App> create_app(ui::CreationContext& creation) {
  return create_app(creation, start_download());
}

std::unique_ptr<ui::App> create_app(ui::CreationContext& /*creation*/, rates::FetchReceiver first) {
  auto app = std::make_unique<RateApp>();
  for (const rates::Currency& currency : rates::CURRENCIES) {
    app->amounts.emplace(std::string(currency.code), INITIAL_AMOUNT);
  }
  adopt_fetch(*app, std::move(first));
  return app;
}

void RateApp::update(ui::Context& ctx) {
  if (!fonts_installed) {
    install_cjk_fonts(ctx);
    fonts_installed = true;  // also when no font was found: the step is tried once per run
  }
  // Before anything is drawn, so this frame already shows an outcome that has arrived.
  poll_fetch(*this, ctx);

  ctx.panel(PAGE_STYLE, [&] {
    ctx.label(HEADING_TEXT, {.size = HEADING_SIZE, .color = INK, .strong = true}, "heading");
    ctx.accessible("heading", {.heading = true});
    ctx.label(SUBTITLE_TEXT, {.size = SUBTITLE_SIZE, .color = MUTED}, "subtitle");
    ctx.space(BELOW_SUBTITLE);

    const std::vector<rates::RateRow> rows = rows_to_show(*this);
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
          ctx.horizontal(
              [&] { view::draw_currency_row(ctx, rows[i], ROW_COLOURS, amounts, copied); });
        });
      }
    });
    ctx.space(BELOW_CARD);

    ctx.horizontal([&] { view::draw_status_bar(ctx, *this, RED, MUTED); });
  });
}

}  // namespace app
