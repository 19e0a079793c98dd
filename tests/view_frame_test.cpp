// The whole window drawn in real toolkit frames with no window system: what each download
// state shows, the copy button and its confirmation, typing into an amount field, and the
// layout fitting the fixed window. Widgets are picked by the identity the views give them
// (currency code and role, "USD/copy"), not by their look or place.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/rate_app.h"
#include "app/update.h"
#include "rates/currencies.h"
#include "rates/fetch_worker.h"
#include "support/downloads.h"
#include "support/focus.h"
#include "support/printers.h"
#include "ui/headless.h"
#include "view/amount_format.h"
#include "view/copy_button.h"
#include "view/currency_row.h"
#include "view/palette.h"
#include "view/rate_cell.h"
#include "view/status_bar.h"

using namespace rates;
using namespace app;
using namespace view;

namespace {

using namespace std::chrono_literals;
using ui::WidgetKind;
using ui::WidgetRecord;

constexpr float WINDOW_WIDTH = 620;
constexpr float WINDOW_HEIGHT = 360;

const RateSnapshot RATES{
    {{"USD", "美元", 31.5}, {"JPY", "日幣", 0.2115}, {"EUR", "歐元", 35.12346}},
    "2024-02-29 23:59:59"};

class ViewFrame : public testing::Test {
 protected:
  ViewFrame() {
    for (const Currency& currency : CURRENCIES) app_.amounts.emplace(currency.code, "100");
  }

  ui::FrameOutput frame() { return headless_.frame(app_); }
  // Frames until the layer has settled (fonts installed, sizes measured).
  ui::FrameOutput settle() { return headless_.settle(draw_); }
  // Frames until the running download's outcome is in (at most its deadline and a second).
  void wait_for_the_download() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(11);
    while (app_.loading && std::chrono::steady_clock::now() < until) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(app_.loading);
  }
  // A download started through the record's own start and answered with `outcome`.
  void arrive(FetchOutcome outcome) {
    start_fetch(app_, downloads_.job());
    downloads_.next().send(std::move(outcome));
  }
  // Pointer press in one frame and release in the next; the output of the release frame,
  // where the toolkit reports the click.
  ui::FrameOutput click(const WidgetRecord* widget) {
    EXPECT_NE(widget, nullptr);
    if (widget == nullptr) return {};
    return headless_.click(widget->rect.centre(), draw_);
  }

  std::vector<const WidgetRecord*> all(WidgetKind kind) const {
    std::vector<const WidgetRecord*> found;
    for (const WidgetRecord& w : headless_.widgets()) {
      if (w.kind == kind) found.push_back(&w);
    }
    return found;
  }
  // The widget whose identity is `id` ("USD/amount", "refresh"), or nullptr.
  const WidgetRecord* widget(std::string_view id) const {
    for (const WidgetRecord& w : headless_.widgets()) {
      if (w.id == id) return &w;
    }
    return nullptr;
  }
  // The widgets of one role in drawing order, for a row's roles one per row ("copy", "amount",
  // "name", "rate", "arrow", "result").
  std::vector<const WidgetRecord*> with_role(std::string_view role) const {
    std::vector<const WidgetRecord*> found;
    for (const WidgetRecord& w : headless_.widgets()) {
      const std::string_view id = w.id;
      if (id == role || (id.ends_with(role) && id.size() > role.size() &&
                         id[id.size() - role.size() - 1] == '/')) {
        found.push_back(&w);
      }
    }
    return found;
  }
  std::vector<std::string> texts_of(std::string_view role) const {
    std::vector<std::string> found;
    for (const WidgetRecord* w : with_role(role)) found.push_back(w->text);
    return found;
  }
  std::size_t labels_starting_with(std::string_view prefix) const {
    std::size_t count = 0;
    for (const WidgetRecord* w : all(WidgetKind::label)) count += w->text.starts_with(prefix);
    return count;
  }
  std::vector<const WidgetRecord*> copy_buttons() const { return with_role("copy"); }
  const WidgetRecord* refresh_button() const { return widget("refresh"); }
  const WidgetRecord* status() const { return widget("status"); }
  void expect_inside_window() const {
    for (const WidgetRecord& w : headless_.widgets()) {
      SCOPED_TRACE(w.text);
      EXPECT_GE(w.rect.x, 0);
      EXPECT_GE(w.rect.y, 0);
      EXPECT_LE(w.rect.x + w.rect.width, WINDOW_WIDTH);
      EXPECT_LE(w.rect.y + w.rect.height, WINDOW_HEIGHT);
    }
  }

  ui::Headless headless_{{WINDOW_WIDTH, WINDOW_HEIGHT}};
  RateApp app_;
  const std::function<void(ui::Context&)> draw_ = [this](ui::Context& ctx) { app_.update(ctx); };
  test_support::Downloads downloads_;
};

TEST_F(ViewFrame, BeforeTheFirstOutcomePlaceholderRowsAndLoading) {
  start_fetch(app_, downloads_.job());
  ui::FrameOutput out = frame();
  EXPECT_TRUE(app_.fonts_installed);
  out = settle();
  EXPECT_EQ(out.redraw_after, 100ms);

  const WidgetRecord* heading = headless_.find(HEADING_TEXT);
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->text_size, 20);
  EXPECT_TRUE(heading->strong);
  EXPECT_EQ(heading->color, INK);
  const WidgetRecord* subtitle = headless_.find(SUBTITLE_TEXT);
  ASSERT_NE(subtitle, nullptr);
  EXPECT_EQ(subtitle->text_size, 11);
  EXPECT_FALSE(subtitle->strong);
  EXPECT_EQ(subtitle->color, MUTED);
  EXPECT_LT(heading->rect.y, subtitle->rect.y);

  std::vector<std::string> names;
  names.reserve(CURRENCIES.size());
  for (const Currency& currency : CURRENCIES) {
    names.push_back(std::string(currency.name) + std::string(NAME_CODE_GAP) +
                    std::string(currency.code));
  }
  const std::size_t rows = CURRENCIES.size();
  EXPECT_EQ(texts_of("name"), names);
  EXPECT_EQ(texts_of("rate"), (std::vector<std::string>(rows, "--")));
  EXPECT_EQ(texts_of("arrow"), (std::vector<std::string>(rows, std::string(ARROW_TEXT))));
  EXPECT_EQ(texts_of("result"), (std::vector<std::string>(rows, "NT$ --")));
  EXPECT_EQ(texts_of("amount"), (std::vector<std::string>(rows, "100")));
  EXPECT_EQ(all(WidgetKind::separator).size(), rows - 1);
  ASSERT_EQ(copy_buttons().size(), rows);
  for (const WidgetRecord* button : copy_buttons()) {
    EXPECT_EQ(button->text, COPY_LABEL);
    EXPECT_FALSE(button->enabled);
  }

  ASSERT_NE(status(), nullptr);
  EXPECT_EQ(status()->text, LOADING_TEXT);
  EXPECT_EQ(status()->color, MUTED);
  EXPECT_EQ(status()->text_size, 11);
  ASSERT_NE(refresh_button(), nullptr);
  EXPECT_FALSE(refresh_button()->enabled);
  expect_inside_window();
}

TEST_F(ViewFrame, LoadedRowsShowRatesResultsAndTheUpdateTime) {
  arrive(RATES);
  ui::FrameOutput out = settle();
  EXPECT_EQ(out.redraw_after, std::nullopt);  // nothing pending, nothing confirming

  EXPECT_EQ(texts_of("rate"), (std::vector<std::string>{"31.5000", "0.2115", "35.1235"}));
  EXPECT_EQ(texts_of("result"),
            (std::vector<std::string>{"NT$ 3,150.00", "NT$ 21.15", "NT$ 3,512.35"}));
  for (const WidgetRecord* w : with_role("name")) {
    EXPECT_EQ(w->color, INK);
    EXPECT_TRUE(w->strong);
  }
  for (const WidgetRecord* w : with_role("rate")) {
    EXPECT_EQ(w->color, TEAL);
    EXPECT_TRUE(w->monospace);
  }
  for (const WidgetRecord* w : with_role("result")) {
    EXPECT_EQ(w->color, AMBER);
    EXPECT_TRUE(w->monospace);
    EXPECT_TRUE(w->strong);
  }
  for (const WidgetRecord* w : with_role("arrow")) EXPECT_EQ(w->color, MUTED);
  ASSERT_EQ(copy_buttons().size(), RATES.rates.size());
  for (const WidgetRecord* button : copy_buttons()) EXPECT_TRUE(button->enabled);

  ASSERT_NE(status(), nullptr);
  EXPECT_EQ(status()->text, "更新時間：2024-02-29 23:59:59");
  EXPECT_EQ(status()->color, MUTED);
  EXPECT_TRUE(refresh_button()->enabled);
  expect_inside_window();
}

TEST_F(ViewFrame, FailureShowsItsReasonInRedWithOrWithoutEarlierRates) {
  arrive(FetchFailure{"https://example.test/xrt/flcsv/0/day: status code 503"});
  settle();
  ASSERT_NE(status(), nullptr);
  EXPECT_EQ(status()->text, "載入失敗：https://example.test/xrt/flcsv/0/day: status code 503");
  EXPECT_EQ(status()->color, RED);
  EXPECT_EQ(texts_of("rate"), (std::vector<std::string>(CURRENCIES.size(), "--")));
  EXPECT_TRUE(refresh_button()->enabled);
  expect_inside_window();

  arrive(RATES);
  settle();
  arrive(FetchFailure{"解析結果為空"});
  settle();
  ASSERT_NE(status(), nullptr);
  EXPECT_EQ(status()->text, "載入失敗：解析結果為空");
  EXPECT_EQ(labels_starting_with(UPDATED_PREFIX), 0u);
  EXPECT_EQ(texts_of("rate"), (std::vector<std::string>{"31.5000", "0.2115", "35.1235"}));
}

// The loading text outranks the update time: a refresh after a success shows "載入中…" from
// the next frame on, with the earlier rates still in the rows.
TEST_F(ViewFrame, RefreshAfterASuccessShowsLoadingAndNoUpdateTime) {
  arrive(RATES);
  settle();
  ASSERT_NE(status(), nullptr);
  ASSERT_EQ(status()->text, "更新時間：2024-02-29 23:59:59");

  start_fetch(app_, downloads_.job());
  frame();
  ASSERT_NE(status(), nullptr);
  EXPECT_EQ(status()->text, LOADING_TEXT);
  EXPECT_EQ(labels_starting_with(UPDATED_PREFIX), 0u);
  EXPECT_EQ(texts_of("rate"), (std::vector<std::string>{"31.5000", "0.2115", "35.1235"}));
  EXPECT_FALSE(refresh_button()->enabled);
}

TEST_F(ViewFrame, RefreshIsDisabledWhileLoadingAndAClickStartsADownload) {
  start_fetch(app_, downloads_.job());
  FetchSender running = downloads_.next();
  settle();
  click(refresh_button());  // disabled: nothing happens
  running.send(RATES);      // so the first download's hand-off is still the one polled
  settle();
  EXPECT_EQ(app_.snapshot, RATES);
  EXPECT_FALSE(app_.loading);
  ASSERT_TRUE(refresh_button()->enabled);

  // An enabled click runs the program's own download (in tests it fails soon, at a loopback
  // port where nothing listens); the poll comes before the drawing, so right after the frame
  // of the click the download is still pending, with the rates kept.
  click(refresh_button());
  EXPECT_TRUE(app_.loading);
  EXPECT_TRUE(app_.pending.has_value());
  EXPECT_FALSE(app_.error.has_value());
  EXPECT_EQ(app_.snapshot, RATES);
  // The test program's exit tears OpenSSL down: it must not find that worker still starting it.
  wait_for_the_download();
}

TEST_F(ViewFrame, CopyPutsThePlainNumberOutAndConfirmsForOnePointTwoSeconds) {
  arrive(RATES);
  settle();
  ui::FrameOutput out = click(copy_buttons().at(0));
  EXPECT_EQ(out.copy_text, "3150.00");
  ASSERT_TRUE(app_.copied.has_value());
  EXPECT_EQ(app_.copied->first, "USD");
  EXPECT_EQ(copy_buttons().at(0)->text, COPY_LABEL);  // the press shows from the next frame

  out = frame();
  EXPECT_EQ(out.copy_text, std::nullopt);
  EXPECT_EQ(out.redraw_after, 200ms);
  std::vector<const WidgetRecord*> buttons = copy_buttons();
  EXPECT_EQ(buttons.at(0)->text, COPIED_LABEL);
  EXPECT_EQ(buttons.at(1)->text, COPY_LABEL);
  EXPECT_EQ(buttons.at(2)->text, COPY_LABEL);

  app_.copied->second -= 900ms;
  out = frame();
  EXPECT_EQ(copy_buttons().at(0)->text, COPIED_LABEL);
  EXPECT_EQ(out.redraw_after, 200ms);

  app_.copied->second -= 300ms;  // now at least 1.2 s since the press
  out = frame();
  EXPECT_EQ(copy_buttons().at(0)->text, COPY_LABEL);
  EXPECT_EQ(out.redraw_after, std::nullopt);

  // Another row's press moves the confirmation there, away from a row still confirming.
  app_.copied->second += 1200ms;
  frame();
  ASSERT_EQ(copy_buttons().at(0)->text, COPIED_LABEL);
  out = click(copy_buttons().at(1));
  EXPECT_EQ(out.copy_text, "21.15");
  frame();
  EXPECT_EQ(copy_buttons().at(0)->text, COPY_LABEL);
  EXPECT_EQ(copy_buttons().at(1)->text, COPIED_LABEL);
}

// What a download's outcome or a press of a copy button brings is already in the font atlas:
// the frame that shows it is not held back for a rebuild (and the window's peak memory is not
// raised by one while the download's memory is still in use).
TEST_F(ViewFrame, OutcomesAndTheCopyConfirmationNeedNoFontRebuild) {
  settle();
  ui::Toolkit& toolkit = headless_.toolkit();
  for (const FetchOutcome& outcome :
       {FetchOutcome{RATES}, FetchOutcome{FetchFailure{"Could not resolve host: example.test"}},
        FetchOutcome{FetchFailure{std::string(EMPTY_SHEET_REASON)}}}) {
    arrive(outcome);
    frame();
    ASSERT_NE(status(), nullptr);
    EXPECT_FALSE(toolkit.rebuild_fonts_if_needed()) << status()->text;
  }
  arrive(RATES);
  frame();
  click(copy_buttons().at(0));
  frame();
  ASSERT_EQ(copy_buttons().at(0)->text, COPIED_LABEL);
  EXPECT_FALSE(toolkit.rebuild_fonts_if_needed());
}

TEST_F(ViewFrame, NothingToCopyForAnEmptyOrInvalidAmount) {
  arrive(RATES);
  for (const char* amount : {"", " ", "12abc", "1\uff0c000", "inf"}) {
    SCOPED_TRACE(amount);
    app_.amounts["USD"] = amount;
    settle();
    EXPECT_EQ(texts_of("result").at(0), "NT$ --");
    EXPECT_EQ(texts_of("amount").at(0), *amount == '\0' ? AMOUNT_HINT : amount);
    EXPECT_FALSE(copy_buttons().at(0)->enabled);
    EXPECT_TRUE(copy_buttons().at(1)->enabled);
    EXPECT_EQ(click(copy_buttons().at(0)).copy_text, std::nullopt);
    EXPECT_FALSE(app_.copied.has_value());
  }

  // A row still confirming when its amount turns invalid keeps the label on a disabled button.
  app_.copied.emplace("USD", std::chrono::steady_clock::now());
  frame();
  EXPECT_EQ(copy_buttons().at(0)->text, COPIED_LABEL);
  EXPECT_FALSE(copy_buttons().at(0)->enabled);
}

TEST_F(ViewFrame, TypedAmountIsConvertedInTheSameFrame) {
  arrive(RATES);
  app_.amounts["USD"] = "";
  settle();
  click(widget("USD/amount"));
  headless_.type_text("1,234.5");
  EXPECT_FALSE(frame().redraw_now) << "a wider result needs no second frame";
  EXPECT_EQ(app_.amounts["USD"], "1,234.5");
  EXPECT_EQ(texts_of("result").at(0), "NT$ 38,886.75");
  EXPECT_EQ(app_.amounts["JPY"], "100");
  EXPECT_EQ(texts_of("result").at(1), "NT$ 21.15");
}

TEST_F(ViewFrame, EveryCharacterOfAnAmountIsDrawnAndTheReaderDecides) {
  // An ideographic space, full-width digits and punctuation from an input method in
  // full-width mode, and Chinese typed by mistake: the CJK font has them all.
  arrive(RATES);
  app_.amounts = {{"USD", "1\u3000000"}, {"JPY", "１，２３４．５"}, {"EUR", "一百歐元"}};
  settle();
  for (const WidgetRecord* field : all(WidgetKind::text_field)) {
    EXPECT_EQ(headless_.toolkit().missing_glyphs(field->text, {}), U"") << field->text;
  }
  EXPECT_EQ(parse_amount("1\u3000000"), 1000.0);
  EXPECT_EQ(parse_amount("１，２３４．５"), std::nullopt);
  EXPECT_EQ(texts_of("result"), (std::vector<std::string>{"NT$ 31,500.00", "NT$ --", "NT$ --"}));

  // Typed later, into a field already drawn: drawn once the frame after it settles.
  click(widget("EUR/amount"));
  headless_.press_key(ui::Key::select_all);
  frame();
  headless_.type_text("貳拾\u00A0");
  frame();
  settle();
  EXPECT_EQ(app_.amounts["EUR"], "貳拾\u00A0");
  EXPECT_EQ(headless_.toolkit().missing_glyphs(app_.amounts["EUR"], {}), U"");
}

TEST_F(ViewFrame, RowsFollowTheirCodeAcrossARefreshThatReordersThem) {
  arrive(RATES);
  app_.amounts["JPY"] = "1000";
  app_.amounts.erase("EUR");
  settle();
  EXPECT_EQ(app_.amounts["EUR"], "0");  // a code without an entry starts at zero
  EXPECT_EQ(texts_of("result").at(2), "NT$ 0.00");
  click(copy_buttons().at(1));

  arrive(RateSnapshot{{{"EUR", "歐元", 35.0}, {"JPY", "日幣", 0.25}}, "2024-03-01 08:00:00"});
  settle();
  EXPECT_EQ(texts_of("name"), (std::vector<std::string>{"歐元  EUR", "日幣  JPY"}));
  EXPECT_EQ(texts_of("amount"), (std::vector<std::string>{"0", "1000"}));
  EXPECT_EQ(texts_of("result"), (std::vector<std::string>{"NT$ 0.00", "NT$ 250.00"}));
  EXPECT_EQ(copy_buttons().at(0)->text, COPY_LABEL);
  EXPECT_EQ(copy_buttons().at(1)->text, COPIED_LABEL);
  EXPECT_EQ(all(WidgetKind::separator).size(), 1u);

  arrive(RateSnapshot{{{"USD", "美元", 31.5}}, "2024-03-01 09:00:00"});
  settle();
  EXPECT_EQ(all(WidgetKind::separator).size(), 0u);
  EXPECT_EQ(texts_of("amount"), (std::vector<std::string>{"100"}));
}

// An edit in progress belongs to its currency: when the rows change under it (here the
// sheet has no USD row, so JPY moves up), the typed text stays with JPY and no other row's
// amount or result changes.
TEST_F(ViewFrame, AnEditStaysWithItsCurrencyWhenTheRowsChangeUnderIt) {
  start_fetch(app_, downloads_.job());
  settle();
  click(widget("JPY/amount"));  // among the placeholder rows
  headless_.press_key(ui::Key::select_all);
  frame();
  headless_.type_text("5");
  frame();
  ASSERT_EQ(app_.amounts["JPY"], "5");

  downloads_.next().send(RateSnapshot{{{"JPY", "日幣", 0.2}, {"EUR", "歐元", 35.0}}, "now"});
  settle();
  headless_.type_text("0");
  frame();
  EXPECT_EQ(app_.amounts["JPY"], "50");
  EXPECT_EQ(app_.amounts["EUR"], "100");
  EXPECT_EQ(app_.amounts["USD"], "100");
  EXPECT_EQ(texts_of("amount"), (std::vector<std::string>{"50", "100"}));
  EXPECT_EQ(texts_of("result"), (std::vector<std::string>{"NT$ 10.00", "NT$ 3,500.00"}));
  std::vector<std::string> ids;
  for (const WidgetRecord* w : with_role("amount")) ids.push_back(w->id);
  for (const WidgetRecord* w : all(WidgetKind::button)) ids.push_back(w->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"JPY/amount", "EUR/amount", "JPY/copy", "EUR/copy",
                                           "refresh"}));
}

// A sheet that lists a currency twice: both rows show its one amount, and typing into either
// enters each character once.
TEST_F(ViewFrame, ACurrencyListedTwiceTakesEachTypedCharacterOnce) {
  arrive(RateSnapshot{{{"USD", "美元", 31.5}, {"USD", "美元", 31.5}, {"JPY", "日幣", 0.2}}, "now"});
  settle();
  for (const char* row : {"USD/amount", "USD#2/amount"}) {
    SCOPED_TRACE(row);
    click(widget(row));
    headless_.press_key(ui::Key::select_all);
    frame();
    headless_.type_text("7");
    frame();
    frame();
    EXPECT_EQ(app_.amounts["USD"], "7");
    EXPECT_EQ(texts_of("amount"), (std::vector<std::string>{"7", "7", "100"}));
  }
}

// The keyboard alone: Tab goes field, copy button, next row ... refresh and round again,
// skipping disabled buttons; Enter on a copy button copies and confirms like a click.
TEST_F(ViewFrame, KeyboardReachesEveryControlAndEnterCopies) {
  const auto tab = [&](ui::Key key, int presses) {
    return test_support::tab_through(headless_, app_, key, presses);
  };
  start_fetch(app_, downloads_.job());
  FetchSender running = downloads_.next();
  settle();
  // Loading: no rates yet, so every copy button and the refresh button are disabled.
  EXPECT_EQ(tab(ui::Key::tab, 4),
            (std::vector<std::string>{"USD/amount", "JPY/amount", "EUR/amount", "USD/amount"}));

  running.send(RATES);
  app_.amounts["JPY"] = "";
  settle();
  // JPY has no amount: its field is a stop, its copy button not.
  EXPECT_EQ(tab(ui::Key::tab, 6), (std::vector<std::string>{"USD/copy", "JPY/amount", "EUR/amount",
                                                            "EUR/copy", "refresh", "USD/amount"}));
  EXPECT_EQ(tab(ui::Key::shift_tab, 2), (std::vector<std::string>{"refresh", "EUR/copy"}));
  EXPECT_EQ(tab(ui::Key::tab, 3), (std::vector<std::string>{"refresh", "USD/amount", "USD/copy"}));

  headless_.press_key(ui::Key::enter);
  const ui::FrameOutput out = frame();
  EXPECT_EQ(out.copy_text, "3150.00");
  ASSERT_TRUE(app_.copied.has_value());
  EXPECT_EQ(app_.copied->first, "USD");
  frame();
  EXPECT_EQ(copy_buttons().at(0)->text, COPIED_LABEL);
  EXPECT_EQ(test_support::focused(headless_), "USD/copy")
      << "the focus stays on the pressed button";
}

// Glyphs of a text drawn whole: two triangles for each character but the spaces.
int whole_text_triangles(std::string_view text) {
  int glyphs = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != ' ' && (byte & 0xC0) != 0x80) ++glyphs;
  }
  return 2 * glyphs;
}

float right_of(const ui::Rect& r) { return r.x + r.width; }

// A failure reason far wider than the status row (TLS failures reach 150 characters and
// more) stops before the refresh button, keeps its whole text and shows it whole on hover.
TEST_F(ViewFrame, LongFailureReasonStopsBeforeTheRefreshButton) {
  std::string reason = "SSL peer certificate or SSH remote key was not OK: ";
  while (reason.size() < 300) reason += "unable to get local issuer certificate; ";
  reason.resize(300);
  arrive(FetchFailure{reason});
  settle();
  const std::string shown = std::string(FAILURE_PREFIX) + reason;
  const WidgetRecord* status = headless_.find(shown);
  ASSERT_NE(status, nullptr) << "the label keeps the whole reason";
  const ui::Rect button = refresh_button()->rect;
  const ui::Headless::Paint red = headless_.painted(RED);
  ASSERT_TRUE(red.bounds.has_value());
  EXPECT_LT(right_of(*red.bounds), button.x) << "reason drawn into the refresh button";
  EXPECT_GT(right_of(*red.bounds), button.x - 30) << "the reason stops only just before it";
  EXPECT_TRUE(all(WidgetKind::tooltip).empty());

  headless_.move_mouse(status->rect.centre());
  frame();
  const std::vector<const WidgetRecord*> tips = all(WidgetKind::tooltip);
  ASSERT_EQ(tips.size(), 1u);
  EXPECT_EQ(tips[0]->text, shown);
  EXPECT_LE(tips[0]->rect.width, WINDOW_WIDTH);
  EXPECT_GT(tips[0]->rect.width, WINDOW_WIDTH / 2);
  EXPECT_GT(tips[0]->rect.height, 1.5 * 11) << "wrapped to more than one line";
  EXPECT_GE(tips[0]->rect.x, 0);

  // The whole reason can be copied: a double click selects it, Ctrl+C copies.
  headless_.mouse_button(true);
  frame();
  headless_.mouse_button(false);
  frame();
  headless_.mouse_button(true);
  frame();
  headless_.mouse_button(false);
  frame();
  headless_.press_key(ui::Key::copy);
  EXPECT_EQ(frame().copy_text, shown);
}

TEST_F(ViewFrame, ShortStatusTextsAreDrawnWholeWithNoTooltip) {
  for (const char* reason :
       {"解析結果為空", "https://example.test/xrt/flcsv/0/day: status code 503"}) {
    SCOPED_TRACE(reason);
    arrive(FetchFailure{reason});
    settle();
    const std::string shown = std::string(FAILURE_PREFIX) + reason;
    const WidgetRecord* status = headless_.find(shown);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(headless_.painted(RED).triangles, whole_text_triangles(shown));
    headless_.move_mouse(status->rect.centre());
    frame();
    EXPECT_TRUE(all(WidgetKind::tooltip).empty());
    headless_.move_mouse({0, 0});
  }
}

// Results of 18 and 40 digits stay between the arrow and the copy button: the first drawn
// whole at a smaller size, the second with its start cut behind "…" and whole in a tooltip.
// What the button copies is unchanged. Ordinary results are drawn whole at size 15.
TEST_F(ViewFrame, LongResultStaysBetweenTheArrowAndTheCopyButton) {
  struct Case {
    std::string amount;
    bool shrunk, cut;
  };
  const Case cases[] = {{"100", false, false},
                        {"1234567890", false, false},
                        {"123456789012345678", true, false},
                        {std::string(40, '9'), true, true}};
  arrive(RateSnapshot{{{"USD", "美元", 31.5}}, "2024-02-29 23:59:59"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    app_.amounts["USD"] = c.amount;
    settle();
    const std::optional<double> converted = convert_amount(c.amount, 31.5);
    ASSERT_TRUE(converted.has_value());
    const std::string result = format_twd(*converted);
    const WidgetRecord* label = headless_.find(result);
    ASSERT_NE(label, nullptr) << "the label keeps the whole result";
    const WidgetRecord* arrow = headless_.find(ARROW_TEXT);
    const ui::Rect button = copy_buttons().at(0)->rect;
    const ui::Headless::Paint amber = headless_.painted(AMBER);
    ASSERT_TRUE(amber.bounds.has_value());
    EXPECT_GT(amber.bounds->x, right_of(arrow->rect)) << "result drawn over the arrow";
    EXPECT_LT(right_of(*amber.bounds), button.x);
    EXPECT_EQ(label->text_size < 15, c.shrunk) << label->text_size;
    EXPECT_GE(label->text_size, 9);
    if (!c.cut) {
      EXPECT_EQ(amber.triangles, whole_text_triangles(result));
    }

    headless_.move_mouse(label->rect.centre());
    frame();
    const std::vector<const WidgetRecord*> tips = all(WidgetKind::tooltip);
    ASSERT_EQ(tips.size(), c.shrunk ? 1u : 0u);
    if (c.shrunk) {
      EXPECT_EQ(tips[0]->text, result);
    }
    headless_.move_mouse({0, 0});
    frame();
    EXPECT_EQ(click(copy_buttons().at(0)).copy_text, format_copy_text(*converted));
  }
}

// The result label is selected and copied with the pointer, and shows no caret: what it
// paints stays the same from the click on, with no frames asked for.
TEST_F(ViewFrame, ResultTextIsSelectableWithoutACaret) {
  arrive(RATES);
  settle();
  const WidgetRecord* label = headless_.find("NT$ 3,150.00");
  ASSERT_NE(label, nullptr);
  const ui::Rect rect = label->rect;
  const int before = headless_.painted(AMBER).triangles;
  // Drag from the left end past the right end.
  headless_.move_mouse({rect.x + 1, rect.centre().y});
  headless_.mouse_button(true);
  frame();
  headless_.move_mouse({right_of(rect) + 3, rect.centre().y});
  frame();
  headless_.mouse_button(false);
  ui::FrameOutput out = frame();
  EXPECT_EQ(out.redraw_after, std::nullopt);
  headless_.press_key(ui::Key::copy);
  EXPECT_EQ(frame().copy_text, "NT$ 3,150.00");
  for (int i = 0; i < 90; ++i) {  // a second and a half of frames
    out = frame();
    ASSERT_EQ(headless_.painted(AMBER).triangles, before) << "frame " << i;
  }
  EXPECT_EQ(out.redraw_after, std::nullopt);

  // A drag over part of it copies that part.
  headless_.click({0, 0}, draw_);
  headless_.move_mouse({rect.x + 1, rect.centre().y});
  headless_.mouse_button(true);
  frame();
  headless_.move_mouse({rect.x + rect.width * 0.3f, rect.centre().y});
  frame();
  headless_.mouse_button(false);
  frame();
  headless_.press_key(ui::Key::copy);
  const std::optional<std::string> part = frame().copy_text;
  ASSERT_TRUE(part.has_value());
  EXPECT_TRUE(std::string_view("NT$ 3,150.00").starts_with(*part)) << *part;
  EXPECT_LT(part->size(), 12u);
}

// The row's parts in their places: the 110-point rate cell, the 120 × 28 field after it, the
// result just left of its button, both flush with the card's right margin.
TEST_F(ViewFrame, RowGeometryAndTheWholeWindowFit) {
  arrive(RATES);
  settle();
  const std::vector<const WidgetRecord*> fields = with_role("amount");
  const std::vector<const WidgetRecord*> buttons = copy_buttons();
  const std::vector<const WidgetRecord*> groups = all(WidgetKind::group);
  const std::size_t rows = RATES.rates.size();
  ASSERT_EQ(fields.size(), rows);
  ASSERT_EQ(buttons.size(), rows);
  ASSERT_EQ(groups.size(), 1u);
  const ui::Rect card = groups[0]->rect;
  EXPECT_EQ(groups[0]->color, CARD_FILL);
  for (std::size_t i = 0; i < rows; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fields[i]->rect.width, 120);
    EXPECT_EQ(fields[i]->rect.height, 28);
    EXPECT_GE(fields[i]->rect.x, card.x + 14 + 110 + 4);
    EXPECT_GE(buttons[i]->rect.width, 48);
    EXPECT_GE(buttons[i]->rect.height, 24);
    EXPECT_NEAR(buttons[i]->rect.x + buttons[i]->rect.width, card.x + card.width - 14, 1);
  }
  const std::vector<const WidgetRecord*> results = with_role("result");
  ASSERT_EQ(results.size(), rows);
  for (std::size_t i = 0; i < rows; ++i) {
    EXPECT_LE(results[i]->rect.x + results[i]->rect.width, buttons[i]->rect.x - 4);
    EXPECT_GT(results[i]->rect.x, fields[i]->rect.x + fields[i]->rect.width);
  }
  ASSERT_NE(status(), nullptr);
  EXPECT_GE(status()->rect.y, card.y + card.height + 14);
  EXPECT_NEAR(refresh_button()->rect.x + refresh_button()->rect.width, WINDOW_WIDTH - 18, 1);
  expect_inside_window();
}

}  // namespace
