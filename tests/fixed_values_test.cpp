// What a person reads and sees, written out once: every fixed text and the window's colours.
// The code names these values; the other tests use the names, so a change of one of them is
// made in its header and here. (The currencies are written out in tests/support/bank_sheet.h,
// where the parser's test meets them.)

#include <string_view>

#include <gtest/gtest.h>

#include "app/update.h"
#include "rates/fetch_worker.h"
#include "support/printers.h"
#include "view/amount_format.h"
#include "view/copy_button.h"
#include "view/currency_row.h"
#include "view/palette.h"
#include "view/rate_cell.h"
#include "view/status_bar.h"

namespace {

TEST(FixedValues, Texts) {
  const struct {
    std::string_view name;
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {"heading", app::HEADING_TEXT, "台灣銀行 即期賣出"},
      {"subtitle", app::SUBTITLE_TEXT, "左欄輸入外幣金額，右欄顯示台幣換算"},
      {"between name and code", view::NAME_CODE_GAP, "  "},
      {"unknown rate", view::UNKNOWN_RATE_TEXT, "--"},
      {"amount hint", view::AMOUNT_HINT, "金額"},
      {"arrow", view::ARROW_TEXT, "→"},
      {"no amount", view::NO_AMOUNT_TEXT, "NT$ --"},
      {"copy", view::COPY_LABEL, "複製"},
      {"copied", view::COPIED_LABEL, "已複製"},
      {"failure", view::FAILURE_PREFIX, "載入失敗："},
      {"loading", view::LOADING_TEXT, "載入中…"},
      {"updated", view::UPDATED_PREFIX, "更新時間："},
      {"refresh", view::REFRESH_LABEL, "重新整理"},
      {"empty sheet", rates::EMPTY_SHEET_REASON, "解析結果為空"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}

TEST(FixedValues, Colours) {
  const struct {
    std::string_view name;
    ui::Color colour;
    ui::Color expected;
  } cases[] = {
      {"page", view::PAGE_FILL, {245, 246, 250}},
      {"card", view::CARD_FILL, {255, 255, 255}},
      {"card border", view::CARD_STROKE, {229, 231, 235}},
      {"ink", view::INK, {31, 41, 55}},
      {"muted", view::MUTED, {107, 114, 128}},
      {"rate", view::TEAL, {15, 118, 110}},
      {"converted", view::AMBER, {180, 83, 9}},
      {"failure", view::RED, {185, 28, 28}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.colour, c.expected) << c.name;
}

}  // namespace
