#pragma once
// Where the program's widgets stand once the rates have arrived, in points: the same layout drawn
// in a headless frame with the same fonts, so the end-to-end tests click what the window shows.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/rate_app.h"
#include "rates/currencies.h"
#include "rates/sheet_parser.h"
#include "support/bank_sheet.h"
#include "ui/headless.h"

namespace e2e {

// Every widget of the window at scale 1 with the rates of `quotes` and "100" in each row.
inline std::vector<ui::WidgetRecord> loaded_layout(std::span<const bank_sheet::Quote> quotes) {
  ui::Headless headless({620, 360}, 1.0f);
  app::RateApp app;
  // The program's own reading of the sheet the test serves: this only places the widgets.
  app.snapshot = rates::RateSnapshot{rates::parse_rate_sheet(bank_sheet::sheet_of(quotes)),
                                     "2024-02-29 23:59:59"};
  for (const rates::Currency& currency : rates::CURRENCIES) {
    app.amounts[std::string(currency.code)] = "100";
  }
  for (int i = 0; i < 3; ++i) headless.frame(app);
  return headless.widgets();
}

// The first widget of `kind` (with `text`, when given) in that layout: the USD row's, as it comes
// first; an empty rectangle when there is none.
inline ui::Rect first_widget(std::span<const bank_sheet::Quote> quotes, ui::WidgetKind kind,
                             std::optional<std::string_view> text = std::nullopt) {
  for (const ui::WidgetRecord& widget : loaded_layout(quotes)) {
    if (widget.kind == kind && (!text || widget.text == *text)) return widget.rect;
  }
  return {};
}

}  // namespace e2e
