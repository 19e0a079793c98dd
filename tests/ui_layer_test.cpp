// The toolkit layer through real frames run headless: layout rules in points, input reaching
// widgets, the per-frame outputs and the font atlas built per font style.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/focus.h"
#include "support/printers.h"
#include "ui/headless.h"

namespace {

using namespace std::chrono_literals;
using test_support::focused;
using test_support::tab_through;
using ui::Context;
using ui::FrameStyle;
using ui::Headless;
using ui::Rect;
using ui::WidgetKind;
using ui::WidgetRecord;

constexpr FrameStyle PAGE{.fill = {245, 246, 250}, .inner = {18, 18, 18, 18}};
constexpr FrameStyle CARD{.fill = {255, 255, 255},
                          .stroke = {229, 231, 235},
                          .stroke_width = 1,
                          .corner_radius = 6,
                          .inner = {14, 14, 10, 10}};

float right(const Rect& r) { return r.x + r.width; }
float bottom(const Rect& r) { return r.y + r.height; }

const WidgetRecord& found(const Headless& h, std::string_view text) {
  const WidgetRecord* widget = h.find(text);
  if (!widget) throw std::runtime_error("no widget with text " + std::string(text));
  return *widget;
}

// A currency-row-like line: a two-line column, a field, an arrow and, at the right end, a
// result and a button.
struct RowScreen {
  std::string amount = "100";
  int clicks = 0;
  void operator()(Context& ctx) {
    ctx.panel(PAGE, [&] {
      ctx.framed_group(CARD, [&] {
        ctx.horizontal([&] {
          ctx.column(110, [&] {
            ctx.label("USD", {.size = 14, .strong = true});
            ctx.label("31.5000", {.size = 12, .monospace = true});
          });
          ctx.space(4);
          ctx.text_field("amount", amount, "amount", {120, 28});
          ctx.label("->", {.size = 14});
          ctx.right_to_left([&] {
            if (ctx.button("copy", "Copy", {.text_size = 11, .min_size = {48, 24}})) ++clicks;
            ctx.space(4);
            ctx.label("NT$ 3,150.00",
                      {.size = 15, .strong = true, .monospace = true, .selectable = true});
          });
        });
      });
    });
  }
};

TEST(UiLayout, RowCentresItemsOfDifferentHeightsOnOneLine) {
  Headless h;
  RowScreen screen;
  EXPECT_TRUE(h.frame(std::ref(screen)).redraw_now) << "the first frame measures the row";
  EXPECT_FALSE(h.settle(std::ref(screen)).redraw_now);

  const Rect code = found(h, "USD").rect, rate = found(h, "31.5000").rect;
  const Rect field = found(h, "100").rect, arrow = found(h, "->").rect;
  const Rect result = found(h, "NT$ 3,150.00").rect, button = found(h, "Copy").rect;
  // The column is the tallest item: the others are centred on its middle.
  const float middle = (code.y + bottom(rate)) / 2;
  for (const Rect& item : {field, arrow, result, button})
    EXPECT_NEAR(item.centre().y, middle, 1.0f);
  EXPECT_EQ(field.width, 120);
  EXPECT_EQ(field.height, 28);
  // Left to right, each beyond the one before; the field after the column's 110 and the space.
  EXPECT_GE(field.x, code.x + 110 + 4);
  EXPECT_GT(arrow.x, right(field));
  EXPECT_GT(result.x, right(arrow));
}

TEST(UiLayout, RowIsAtLeastAsTallAsAnInteractiveWidget) {
  Headless h;
  h.settle([](Context& ctx) {
    ctx.panel(PAGE, [&] {
      ctx.horizontal([&] { ctx.label("tiny", {.size = 8}); });
      ctx.label("below", {});
    });
  });
  // A default button is as tall as an interactive widget gets with the default text size.
  const float widget_height = [] {
    Headless probe;
    probe.settle([](Context& ctx) { ctx.panel(PAGE, [&] { ctx.button("b", "b", {}); }); });
    return found(probe, "b").rect.height;
  }();
  const Rect tiny = found(h, "tiny").rect, below = found(h, "below").rect;
  EXPECT_GT(widget_height, 8 + 4);
  EXPECT_NEAR(tiny.centre().y, 18 + widget_height / 2, 1.0f);
  EXPECT_GT(below.y, 18 + widget_height);
}

TEST(UiLayout, RightToLeftPlacesTheFirstItemFlushRightAndLaterOnesToItsLeft) {
  Headless h;
  RowScreen screen;
  h.settle(std::ref(screen));
  const Rect button = found(h, "Copy").rect, result = found(h, "NT$ 3,150.00").rect;
  const float card_inner_right = 620 - 18 - 14;
  EXPECT_NEAR(right(button), card_inner_right, 0.5f);
  EXPECT_EQ(button.width, 48) << "the minimum size holds";
  EXPECT_EQ(button.height, 24);
  EXPECT_LT(right(result), button.x - 4) << "the space and the item spacing between them";
  EXPECT_GT(right(result), button.x - 4 - 20);
}

TEST(UiLayout, PanelAndFramedGroupKeepTheirMarginsOnEverySide) {
  const FrameStyle page{.fill = {1, 2, 3}, .inner = {10, 20, 30, 40}};
  const FrameStyle card{
      .fill = {4, 5, 6}, .stroke = {7, 8, 9}, .stroke_width = 1, .inner = {14, 6, 10, 4}};
  Headless h;
  h.settle([&](Context& ctx) {
    ctx.panel(page, [&] {
      ctx.framed_group(card, [&] {
        ctx.label("inside", {});
        ctx.separator(6);
        ctx.label("last", {});
      });
      ctx.label("after", {});
    });
  });
  const std::vector<WidgetRecord>& w = h.widgets();
  ASSERT_GE(w.size(), 6u);
  EXPECT_EQ(w[0].kind, WidgetKind::panel);
  EXPECT_EQ(w[0].color, (ui::Color{1, 2, 3}));
  EXPECT_EQ(w[0].rect.width, 620);
  EXPECT_EQ(w[0].rect.height, 360);
  const Rect group = w[1].rect;
  EXPECT_EQ(w[1].kind, WidgetKind::group);
  EXPECT_EQ(w[1].color, (ui::Color{4, 5, 6}));
  EXPECT_EQ(group.x, 10);
  EXPECT_EQ(group.y, 30);
  EXPECT_EQ(right(group), 620 - 20);
  const Rect inside = found(h, "inside").rect, last = found(h, "last").rect;
  EXPECT_EQ(inside.x, 10 + 14);
  EXPECT_EQ(inside.y, 30 + 10);
  EXPECT_NEAR(bottom(group), bottom(last) + 4, 0.5f);
  const Rect separator = w[3].rect;
  EXPECT_EQ(w[3].kind, WidgetKind::separator);
  EXPECT_EQ(separator.height, 6);
  EXPECT_EQ(separator.x, 10 + 14);
  EXPECT_EQ(right(separator), 620 - 20 - 6);
  EXPECT_GT(found(h, "after").rect.y, bottom(group));
}

TEST(UiLayout, RectsStayInPointsAtTwoUnitsPerPoint) {
  Headless one;
  Headless two({620, 360}, 2.0f);
  RowScreen screen;
  one.settle(std::ref(screen));
  two.settle(std::ref(screen));
  ASSERT_EQ(one.widgets().size(), two.widgets().size());
  for (std::size_t i = 0; i < one.widgets().size(); ++i) {
    const Rect a = one.widgets()[i].rect, b = two.widgets()[i].rect;
    SCOPED_TRACE(one.widgets()[i].text);
    // Text is rasterized at each scale and hinted to whole pixels, so its advances differ
    // by up to half a point per character.
    EXPECT_NEAR(a.x, b.x, 0.1f * a.x + 1);
    EXPECT_NEAR(a.y, b.y, 1.0f);
    EXPECT_NEAR(a.width, b.width, 0.1f * a.width + 1);
    EXPECT_NEAR(a.height, b.height, 1.0f);
  }
  EXPECT_EQ(found(two, "100").rect.width, 120);
  EXPECT_EQ(found(two, "100").rect.height, 28);
  EXPECT_NEAR(right(found(two, "Copy").rect), 620 - 18 - 14, 0.5f);
}

TEST(UiLayout, SelectableLabelIsPlacedAndSizedLikeAPlainOne) {
  Headless h;
  h.settle([](Context& ctx) {
    ctx.panel(PAGE, [&] {
      ctx.horizontal([&] {
        ctx.label("plain 1.5", {.size = 15, .monospace = true});
        ctx.label("pick! 1.5", {.size = 15, .monospace = true, .selectable = true});
      });
    });
  });
  const Rect plain = found(h, "plain 1.5").rect, selectable = found(h, "pick! 1.5").rect;
  EXPECT_EQ(plain.y, selectable.y);
  EXPECT_EQ(plain.height, selectable.height);
  EXPECT_NEAR(plain.width, selectable.width, 2.0f);
}

constexpr ui::Color INK_OF_TEST{12, 34, 56};

// A row of an arrow and, at its right end, a button and a result label of `text`.
void draw_result_row(Context& ctx, const std::string& text, const ui::LabelStyle& style) {
  ctx.panel(PAGE, [&] {
    ctx.horizontal([&] {
      ctx.label("->", {});
      ctx.right_to_left([&] {
        ctx.button("b", "button", {});
        ctx.label(text, style, "result");
      });
    });
  });
}

// A text that fits is drawn the same, glyph for glyph, whether or not it may be cut,
// shrunk or selected.
TEST(UiLayout, FitAndSelectableChangeNothingForATextThatFits) {
  const auto paint = [&](ui::Fit fit, bool selectable) {
    Headless h;
    h.settle([&](Context& ctx) {
      draw_result_row(ctx, "NT$ 3,150.00",
                      {.size = 15,
                       .color = INK_OF_TEST,
                       .strong = true,
                       .monospace = true,
                       .selectable = selectable,
                       .fit = fit,
                       .min_size = 9});
    });
    return h.painted(INK_OF_TEST);
  };
  const Headless::Paint plain = paint(ui::Fit::overflow, false);
  ASSERT_TRUE(plain.bounds.has_value());
  EXPECT_EQ(plain.triangles, 2 * 11);
  for (const auto& [fit, selectable] :
       {std::pair{ui::Fit::overflow, true}, std::pair{ui::Fit::clip, true},
        std::pair{ui::Fit::shrink, true}, std::pair{ui::Fit::shrink, false}}) {
    SCOPED_TRACE(static_cast<int>(fit));
    const Headless::Paint other = paint(fit, selectable);
    EXPECT_EQ(other.triangles, plain.triangles);
    ASSERT_TRUE(other.bounds.has_value());
    EXPECT_NEAR(other.bounds->x, plain.bounds->x, 1.0f) << "a selectable label is 1 unit wider";
    EXPECT_EQ(other.bounds->y, plain.bounds->y);
    EXPECT_EQ(other.bounds->width, plain.bounds->width);
    EXPECT_EQ(other.bounds->height, plain.bounds->height);
  }
}

// A text too wide at its smallest size is cut at its start behind a "…" that stands at the
// label's left edge, before the first digit drawn, and has a glyph of its own in the atlas.
TEST(UiLayout, ShrunkTextCutAtItsStartShowsTheEllipsisBeforeItsFirstDigit) {
  const std::string digits(150, '9');
  constexpr ui::LabelStyle STYLE{
      .size = 15, .color = INK_OF_TEST, .selectable = true, .fit = ui::Fit::shrink, .min_size = 9};
  Headless h;
  h.settle([&](Context& ctx) { draw_result_row(ctx, digits, STYLE); });
  const WidgetRecord& label = found(h, digits);
  ASSERT_EQ(label.text_size, 9);
  const Headless::Paint ink = h.painted(INK_OF_TEST);
  ASSERT_TRUE(ink.bounds.has_value());
  // The "…" is about 9 points wide here; drawn over the first digit, the ink starts past it.
  EXPECT_GE(ink.bounds->x, label.rect.x);
  EXPECT_LE(ink.bounds->x, label.rect.x + 3) << "the … does not start the label";
  ui::LabelStyle drawn = STYLE;
  drawn.size = 9;
  EXPECT_EQ(h.toolkit().missing_glyphs("\u2026", drawn), U"") << "drawn as the missing-glyph mark";
}

TEST(UiInput, DisabledButtonIgnoresPointerAndKeyboardThatAnEnabledOneReports) {
  Headless h;
  int on_clicks = 0, off_clicks = 0, next_clicks = 0;
  const auto draw = [&](Context& ctx) {
    ctx.panel(PAGE, [&] {
      if (ctx.button("on", "on", {})) ++on_clicks;
      if (ctx.button("off", "off", {.enabled = false})) ++off_clicks;
      if (ctx.button("next", "next", {})) ++next_clicks;
    });
  };
  h.settle(draw);
  EXPECT_TRUE(found(h, "on").enabled);
  EXPECT_FALSE(found(h, "off").enabled);
  h.click(found(h, "off").rect.centre(), draw);
  h.click(found(h, "on").rect.centre(), draw);
  EXPECT_EQ(off_clicks, 0);
  EXPECT_EQ(on_clicks, 1);
  // The click focused "on"; Tab moves on past the disabled button, Space presses "next".
  h.press_key(ui::Key::tab);
  h.frame(draw);
  h.press_key(ui::Key::space);
  h.frame(draw);
  h.frame(draw);
  EXPECT_EQ(next_clicks, 1);
  EXPECT_EQ(off_clicks, 0);
  EXPECT_EQ(on_clicks, 1);
}

// Two keyed rows of a field and, drawn right to left, a button and a result; then an area
// whose two buttons are drawn from the right. `off` disables the second row's button.
struct FocusScreen {
  std::string first = "100", second = "200";
  bool off = false;
  std::vector<std::string> pressed;
  void operator()(Context& ctx) {
    ctx.panel(PAGE, [&] {
      for (auto* row : {&first, &second}) {
        ctx.keyed(row == &first ? "A" : "B", [&] {
          ctx.horizontal([&] {
            ctx.text_field("amount", *row, "amount", {120, 28});
            ctx.right_to_left([&] {
              if (ctx.button("copy", "Copy", {.enabled = !(off && row == &second)}))
                pressed.emplace_back(row == &first ? "A/copy" : "B/copy");
              ctx.label("result", {});
            });
          });
        });
      }
      ctx.horizontal([&] {
        ctx.right_to_left([&] {
          if (ctx.button("right", "Right", {})) pressed.emplace_back("right");
          if (ctx.button("left", "Left", {})) pressed.emplace_back("left");
        });
      });
    });
  }
};

TEST(UiKeyboard, TabVisitsFieldsAndEnabledButtonsInReadingOrderRoundTheEnd) {
  Headless h;
  FocusScreen screen;
  h.settle(std::ref(screen));
  EXPECT_EQ(focused(h), "") << "nothing has the focus before the first key";
  EXPECT_EQ(tab_through(h, std::ref(screen), ui::Key::tab, 7),
            (std::vector<std::string>{"A/amount", "A/copy", "B/amount", "B/copy", "left", "right",
                                      "A/amount"}));
  EXPECT_EQ(tab_through(h, std::ref(screen), ui::Key::shift_tab, 3),
            (std::vector<std::string>{"right", "left", "B/copy"}));

  screen.off = true;  // a disabled button is no stop
  h.frame(std::ref(screen));
  EXPECT_EQ(tab_through(h, std::ref(screen), ui::Key::tab, 2),
            (std::vector<std::string>{"left", "right"}));
  EXPECT_EQ(tab_through(h, std::ref(screen), ui::Key::shift_tab, 2),
            (std::vector<std::string>{"left", "B/amount"}));
  EXPECT_TRUE(screen.pressed.empty()) << "moving the focus presses nothing";
}

TEST(UiKeyboard, EnterKeypadEnterAndSpacePressTheFocusedButtonOncePerPress) {
  for (const ui::Key key : {ui::Key::enter, ui::Key::keypad_enter, ui::Key::space}) {
    SCOPED_TRACE(static_cast<int>(key));
    Headless h;
    FocusScreen screen;
    h.settle(std::ref(screen));
    tab_through(h, std::ref(screen), ui::Key::tab, 2);
    ASSERT_EQ(focused(h), "A/copy");
    h.press_key(key);
    h.frame(std::ref(screen));
    EXPECT_EQ(screen.pressed, (std::vector<std::string>{"A/copy"}));
    h.frame(std::ref(screen));
    // Held for a second: no repeat.
    h.hold_key(key, true);
    for (int i = 0; i < 60; ++i) h.frame(std::ref(screen));
    h.hold_key(key, false);
    h.frame(std::ref(screen));
    EXPECT_EQ(screen.pressed, (std::vector<std::string>{"A/copy", "A/copy"}));
    EXPECT_EQ(screen.first, "100") << "no key reached the field";
  }
}

TEST(UiKeyboard, TabIntoAFieldSelectsItsTextAndAClickPlacesTheCursor) {
  Headless h;
  FocusScreen screen;
  h.settle(std::ref(screen));
  tab_through(h, std::ref(screen), ui::Key::tab, 3);
  ASSERT_EQ(focused(h), "B/amount");
  h.type_text("7");
  h.frame(std::ref(screen));
  EXPECT_EQ(screen.second, "7") << "typing replaced the selected text";
  EXPECT_EQ(screen.first, "100");
  // Space in a field being edited is a character, not a press.
  EXPECT_EQ(tab_through(h, std::ref(screen), ui::Key::tab, 1),
            (std::vector<std::string>{"B/copy"}));
  EXPECT_EQ(tab_through(h, std::ref(screen), ui::Key::shift_tab, 1),
            (std::vector<std::string>{"B/amount"}));
  h.press_key(ui::Key::space);
  h.type_text(" ");
  h.frame(std::ref(screen));
  EXPECT_EQ(screen.second, " ");
  EXPECT_TRUE(screen.pressed.empty());

  // A click at the end of the text puts the cursor there: typing appends.
  const Rect field = found(h, "100").rect;
  h.click({field.x + field.width - 4, field.centre().y}, std::ref(screen));
  EXPECT_EQ(focused(h), "A/amount (no frame)") << "a pointer press hides the frame";
  h.type_text("5");
  h.frame(std::ref(screen));
  EXPECT_EQ(screen.first, "1005");
}

TEST(UiKeyboard, PointerPressMovesTheFocusAndHidesItsFrame) {
  Headless h;
  FocusScreen screen;
  h.settle(std::ref(screen));
  tab_through(h, std::ref(screen), ui::Key::tab, 5);
  ASSERT_EQ(focused(h), "left");
  h.click({300, 340}, std::ref(screen));  // empty space
  EXPECT_EQ(focused(h), "left (no frame)");
  h.click(found(h, "Copy").rect.centre(), std::ref(screen));
  EXPECT_EQ(focused(h), "A/copy (no frame)");
  EXPECT_EQ(screen.pressed, (std::vector<std::string>{"A/copy"}));
  EXPECT_EQ(tab_through(h, std::ref(screen), ui::Key::tab, 1),
            (std::vector<std::string>{"B/amount"}));
}

TEST(UiInput, TypedTextReachesTheFocusedFieldWithinTheFrame) {
  Headless h;
  std::string first = "100", second = "200", empty;
  std::string seen_after_field;
  const auto draw = [&](Context& ctx) {
    ctx.panel(PAGE, [&] {
      ctx.text_field("first", first, "amount", {120, 28});
      ctx.text_field("second", second, "amount", {120, 28});
      seen_after_field = second;  // what the rest of this frame sees
      ctx.text_field("empty", empty, "amount", {120, 28});
    });
  };
  h.settle(draw);
  EXPECT_NE(h.find("amount"), nullptr) << "an empty field shows its hint";
  // Tab goes from the clicked field to the next one and selects its text.
  h.click(found(h, "100").rect.centre(), draw);
  h.press_key(ui::Key::tab);
  h.frame(draw);
  h.frame(draw);  // the toolkit moves the focus in the frame after the key
  h.type_text("1,234.5");
  h.frame(draw);
  EXPECT_EQ(second, "1,234.5");
  EXPECT_EQ(seen_after_field, "1,234.5");
  EXPECT_EQ(first, "100") << "two fields with the same hint are different widgets";
  h.type_text("9");
  h.frame(draw);
  EXPECT_EQ(second, "1,234.59") << "the field keeps its focus and cursor from frame to frame";
}

TEST(UiOutput, EarliestRedrawRequestOfAFrameWins) {
  Headless h;
  const ui::FrameOutput asked = h.frame([](Context& ctx) {
    ctx.request_redraw_after(200ms);
    ctx.request_redraw_after(100ms);
    ctx.request_redraw_after(300ms);
  });
  EXPECT_EQ(asked.redraw_after, std::chrono::nanoseconds(100ms));
  EXPECT_EQ(h.frame([](Context&) {}).redraw_after, std::nullopt);
}

TEST(UiOutput, CopyTextBelongsToTheFrameThatGaveIt) {
  Headless h;
  EXPECT_EQ(h.frame([](Context& ctx) { ctx.copy_text("3150.00"); }).copy_text, "3150.00");
  EXPECT_EQ(h.frame([](Context&) {}).copy_text, std::nullopt);
}

// ---- fonts ----

const std::filesystem::path CJK_FONT = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
// A real font that the build embeds anyway, so it is present wherever the tests build.
const std::filesystem::path DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TEST(UiFonts, StyleAskedForTheFirstTimeIsBuiltAtTheNextRebuild) {
  Headless h;
  const auto draw = [](Context& ctx) {
    ctx.panel(PAGE, [&] { ctx.label("Heading", {.size = 30}); });
  };
  h.toolkit().rebuild_fonts_if_needed();
  EXPECT_TRUE(h.frame(draw).redraw_now) << "the atlas lacks size 30";
  EXPECT_NEAR(found(h, "Heading").rect.height, 30, 1.0f) << "drawn scaled meanwhile";
  EXPECT_TRUE(h.toolkit().rebuild_fonts_if_needed());
  EXPECT_FALSE(h.frame(draw).redraw_now);
  EXPECT_EQ(found(h, "Heading").rect.height, 30);
  EXPECT_FALSE(h.toolkit().rebuild_fonts_if_needed());
}

TEST(UiFonts, StrongAndMonospaceUseTheirOwnFonts) {
  Headless h;
  h.settle([](Context& ctx) {
    ctx.panel(PAGE, [&] {
      ctx.label("iiii", {});
      ctx.label("iiii", {.strong = true});
      ctx.label("iiii", {.monospace = true});
    });
  });
  const std::vector<WidgetRecord>& w = h.widgets();
  ASSERT_EQ(w.size(), 4u);
  EXPECT_GT(w[2].rect.width, w[1].rect.width) << "synthetic bold is wider";
  EXPECT_GT(w[3].rect.width, w[1].rect.width) << "a monospace i is as wide as an m";
}

// Frames that install `fonts` in the first of them and draw `body` in the page's panel.
std::function<void(Context&)> with_fonts(ui::FontSet fonts, std::function<void(Context&)> body) {
  return [fonts = std::move(fonts), body = std::move(body), asked = false](Context& ctx) mutable {
    if (!asked) {
      ctx.set_fonts(std::move(fonts));
      asked = true;
    }
    ctx.panel(PAGE, [&] { body(ctx); });
  };
}

TEST(UiFonts, FamilyTakesEachGlyphFromTheFirstFontOfItsListThatHasIt) {
  Headless h;
  ui::FontSet set = ui::default_font_set();
  set.families[ui::Family::proportional] = {"mono", "sans"};
  h.settle(with_fonts(std::move(set), [](Context& ctx) {
    ctx.label("iiii", {});
    ctx.label("iiii", {.monospace = true});
  }));
  const std::vector<WidgetRecord>& w = h.widgets();
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[1].rect.width, w[2].rect.width);
}

TEST(UiFonts, MissingGlyphsOfTheDefaultSetAreTheChineseCharacters) {
  Headless h;
  h.settle([](Context& ctx) {
    ctx.panel(PAGE, [&] {
      ctx.label("NT$ 3,150.00 → 台灣…", {});
      ctx.label("已複製已", {.size = 11, .monospace = true});
    });
  });
  EXPECT_EQ(h.toolkit().missing_glyphs("NT$ 3,150.00 → 台灣…", {}), U"台灣");
  EXPECT_EQ(h.toolkit().missing_glyphs("已複製已", {.size = 11, .monospace = true}), U"已複製");
  // What no font has shows as U+FFFD, in any style that meets such a character.
  EXPECT_EQ(h.toolkit().missing_glyphs("\uFFFD", {}), U"");
  EXPECT_EQ(h.toolkit().missing_glyphs("\uFFFD", {.size = 11, .monospace = true}), U"");
}

// The default set with the CJK collection's Traditional Chinese face leading the
// proportional family and trailing the monospace one.
ui::FontSet with_cjk() {
  ui::FontSet set = ui::default_font_set();
  set.font_data["cjk"] = *ui::open_font_file(CJK_FONT.string(), 3);
  auto& proportional = set.families[ui::Family::proportional];
  proportional.insert(proportional.begin(), "cjk");
  set.families[ui::Family::monospace].push_back("cjk");
  return set;
}

// `count` distinct CJK ideographs from U+4E00 on, in UTF-8.
std::string ideographs(int count) {
  std::string text;
  for (char32_t c = 0x4E00; c < 0x4E00 + static_cast<char32_t>(count); ++c) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
  return text;
}

// Frames that install with_cjk() in the first of them and draw `text` in `style`.
std::function<void(Context&)> cjk_label(std::string text, ui::LabelStyle style = {}) {
  return with_fonts(with_cjk(),
                    [text = std::move(text), style](Context& ctx) { ctx.label(text, style); });
}

TEST(UiFonts, CharactersAreAddedPerStyleWhenFirstDrawn) {
  if (!std::filesystem::exists(CJK_FONT)) GTEST_SKIP() << "needs fonts-noto-cjk";
  Headless h;
  std::string later;
  const auto draw = with_fonts(with_cjk(), [&](Context& ctx) {
    ctx.label("台灣銀行", {.size = 20, .strong = true});
    if (!later.empty()) ctx.label(later, {});
  });
  EXPECT_TRUE(h.frame(draw).redraw_now);
  EXPECT_TRUE(h.toolkit().rebuild_fonts_if_needed());
  EXPECT_FALSE(h.frame(draw).redraw_now);
  EXPECT_EQ(h.toolkit().missing_glyphs("台灣銀行", {.size = 20, .strong = true}), U"");
  EXPECT_EQ(h.toolkit().missing_glyphs("台灣", {}), U"台灣")
      << "only the heading's style holds them";
  EXPECT_FALSE(h.toolkit().rebuild_fonts_if_needed());

  // A character typed later, in another style, is there after one rebuild; its frame asks
  // for the next one at once.
  later = "台中１，２３４．５";
  EXPECT_TRUE(h.frame(draw).redraw_now);
  EXPECT_TRUE(h.toolkit().rebuild_fonts_if_needed());
  h.settle(draw);
  EXPECT_EQ(h.toolkit().missing_glyphs(later, {}), U"");
  EXPECT_EQ(h.toolkit().rasterized_pixels({.size = 20, .strong = true}), 20.0f);
  EXPECT_FALSE(h.toolkit().rebuild_fonts_if_needed());
}

TEST(UiFonts, ContentScaleChangeRasterizesAfresh) {
  if (!std::filesystem::exists(CJK_FONT)) GTEST_SKIP() << "needs fonts-noto-cjk";
  Headless h;
  const auto draw = cjk_label("台灣 12.5", {.size = 12, .monospace = true});
  h.settle(draw);
  EXPECT_EQ(h.toolkit().rasterized_pixels({.size = 12, .monospace = true}), 12.0f);
  h.set_scale(2.0f);
  h.settle(draw);
  EXPECT_EQ(h.toolkit().rasterized_pixels({.size = 12, .monospace = true}), 24.0f);
  EXPECT_EQ(h.toolkit().missing_glyphs("台灣 12.5", {.size = 12, .monospace = true}), U"");
  EXPECT_NEAR(found(h, "台灣 12.5").rect.height, 12, 1.0f);
}

// `count` distinct CJK ideographs from `first` on, in UTF-8.
std::string ideographs_from(char32_t first, int count) {
  std::string text;
  for (char32_t c = first; c < first + static_cast<char32_t>(count); ++c) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
  return text;
}

// The program's texts beside a field whose content a test sets, as if typed or pasted.
struct TypedBesideLabels {
  std::string typed;
  std::vector<std::pair<std::string, ui::LabelStyle>> labels;
  bool asked = false;
  void operator()(Context& ctx) {
    if (!asked) {
      ctx.set_fonts(with_cjk());
      asked = true;
    }
    ctx.panel(PAGE, [&] {
      for (const auto& [text, style] : labels) ctx.label(text, style);
      ctx.text_field("amount", typed, "", {200, 24});
    });
  }
};

TEST(UiFonts, TypedCharactersPastTheRoomShowAsReplacementWhileTheProgramsTextsStayDrawn) {
  if (!std::filesystem::exists(CJK_FONT)) GTEST_SKIP() << "needs fonts-noto-cjk";
  Headless h;
  h.toolkit().set_max_texture_size(512);  // room for some 1,000 glyphs at 14 points
  TypedBesideLabels frame;
  const ui::LabelStyle heading{.size = 20, .strong = true};
  frame.labels = {{"台灣銀行牌告匯率", heading}, {"更新於 12:00", {}}};
  frame.typed = ideographs_from(0x4E00, 3000);
  const auto draw = [&](Context& ctx) { frame(ctx); };
  // Settled: the frames that follow ask for no font work, however often they are drawn.
  const auto settle_for_good = [&] {
    h.settle(draw);
    for (int i = 0; i < 4; ++i) ASSERT_FALSE(h.frame(draw).redraw_now) << "frame " << i;
  };
  settle_for_good();
  EXPECT_FALSE(h.toolkit().rebuild_fonts_if_needed()) << "refused characters are not asked again";
  EXPECT_LE(h.toolkit().font_texture_size().x, 512);
  EXPECT_LE(h.toolkit().font_texture_size().y, 512);
  for (const auto& [text, style] : frame.labels)
    EXPECT_EQ(h.toolkit().missing_glyphs(text, style), U"") << text;

  // The first typed are drawn, the later ones as U+FFFD.
  const std::u32string drawn = h.toolkit().drawn_as(frame.typed, {});
  ASSERT_EQ(drawn.size(), 3000u);
  EXPECT_EQ(drawn.front(), U'\u4E00');
  EXPECT_EQ(drawn.back(), U'\uFFFD');
  const auto replaced = static_cast<std::size_t>(std::count(drawn.begin(), drawn.end(), U'\uFFFD'));
  EXPECT_GT(replaced, 1000u);
  EXPECT_LT(replaced, 3000u);
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    if (drawn[i] != U'\uFFFD') ASSERT_EQ(drawn[i], U'\u4E00' + i) << i;
  }

  // A text of the program's own that is new still gets its room, from the typed characters.
  frame.labels.emplace_back("查詢成功，匯率已更新", ui::LabelStyle{.size = 12});
  frame.labels.emplace_back("下載失敗", heading);
  settle_for_good();
  for (const auto& [text, style] : frame.labels)
    EXPECT_EQ(h.toolkit().missing_glyphs(text, style), U"") << text;
  EXPECT_LE(h.toolkit().font_texture_size().y, 512);
  // The field still holds its characters: the first of them keep their room meanwhile.
  const std::u32string still = h.toolkit().drawn_as(frame.typed, {});
  EXPECT_EQ(still.front(), U'\u4E00');
  EXPECT_GE(static_cast<std::size_t>(std::count(still.begin(), still.end(), U'\uFFFD')), replaced);
  EXPECT_LE(static_cast<std::size_t>(std::count(still.begin(), still.end(), U'\uFFFD')),
            replaced + 100);
  EXPECT_FALSE(h.toolkit().rebuild_fonts_if_needed());

  // Once the field lets them go, new characters are drawn, and so is one refused before when
  // it is typed again.
  frame.typed = ideographs_from(0x7000, 50);
  settle_for_good();
  EXPECT_EQ(h.toolkit().missing_glyphs(frame.typed, {}), U"");
  frame.typed = ideographs_from(0x4E00 + 2990, 5);
  settle_for_good();
  EXPECT_EQ(h.toolkit().drawn_as(frame.typed, {}), U"\u59AE\u59AF\u59B0\u59B1\u59B2");
  EXPECT_FALSE(h.toolkit().rebuild_fonts_if_needed());
}

// A font file truncated in place while the program runs (a tool rewriting it): what can no
// longer be read shows as U+FFFD, and the frames go on. On Windows the cut is refused.
TEST(UiFonts, AFontFileCutShortWhileInUseGivesReplacementsNotACrash) {
  if (!std::filesystem::exists(CJK_FONT)) GTEST_SKIP() << "needs fonts-noto-cjk";
  const std::filesystem::path copy =
      std::filesystem::temp_directory_path() /
      ("ui_layer_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
       ".ttc");
  std::filesystem::copy_file(CJK_FONT, copy, std::filesystem::copy_options::overwrite_existing);
  Headless h;
  std::string text = "台灣 NT$";
  bool asked = false;
  const auto draw = [&](Context& ctx) {
    if (!asked) {
      ui::FontSet set = ui::default_font_set();
      set.font_data["cjk"] = *ui::open_font_file(copy.string(), 3);
      set.families[ui::Family::proportional].insert(set.families[ui::Family::proportional].begin(),
                                                    "cjk");
      ctx.set_fonts(std::move(set));
      asked = true;
    }
    ctx.panel(PAGE, [&] { ctx.label(text, {}); });
  };
  h.settle(draw);
  ASSERT_EQ(h.toolkit().drawn_as(text, {}), U"台灣 NT$");
  const std::string later = "銀行匯率查詢";
  ASSERT_EQ(h.toolkit().missing_glyphs(later, {}), U"銀行匯率查詢");

#if defined(_WIN32)
  // Windows reads a font on a local disk through a view of it, and refuses to shrink a file
  // while a view of it exists: the cut fails and the font stays whole.
  std::error_code refused;
  std::filesystem::resize_file(copy, std::filesystem::file_size(copy) / 2, refused);
  EXPECT_TRUE(refused) << "the file was cut under its view";
  text += later;
  h.settle(draw);
  std::filesystem::remove(copy);  // goes once the font lets go of it
  EXPECT_EQ(h.toolkit().drawn_as(later, {}), U"銀行匯率查詢");
  return;
#endif
  std::filesystem::resize_file(copy, std::filesystem::file_size(copy) / 2);
  text += later;
  h.settle(draw);
  std::filesystem::remove(copy);
  EXPECT_FALSE(h.toolkit().rebuild_fonts_if_needed());
  EXPECT_EQ(h.toolkit().drawn_as(later, {}), U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD")
      << "the cut took effect";
  EXPECT_EQ(h.toolkit().drawn_as(" NT$", {}), U" NT$");
}

// The shell builds the first atlas before the renderer says how large a texture it takes.
TEST(UiFonts, ARendererSmallerThanTheBuiltTextureGetsOneThatFits) {
  if (!std::filesystem::exists(CJK_FONT)) GTEST_SKIP() << "needs fonts-noto-cjk";
  Headless h;
  TypedBesideLabels frame;
  const ui::LabelStyle heading{.size = 20, .strong = true};
  frame.labels = {{"台灣銀行", heading}};
  frame.typed = ideographs(2000);
  const auto draw = [&](Context& ctx) { frame(ctx); };
  h.settle(draw);
  ASSERT_GT(h.toolkit().font_texture_size().y, 512);
  ASSERT_EQ(h.toolkit().missing_glyphs(frame.typed, {}), U"");
  h.toolkit().set_max_texture_size(512);
  EXPECT_TRUE(h.toolkit().rebuild_fonts_if_needed());
  EXPECT_LE(h.toolkit().font_texture_size().x, 512);
  EXPECT_LE(h.toolkit().font_texture_size().y, 512);
  // What no longer fits shows as U+FFFD, not the toolkit's '?'; the program's text stays whole.
  const std::u32string drawn = h.toolkit().drawn_as(frame.typed, {});
  EXPECT_EQ(drawn.front(), U'\u4E00');
  EXPECT_EQ(drawn.back(), U'\uFFFD');
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), U'?'), 0);
  EXPECT_EQ(h.toolkit().missing_glyphs("台灣銀行", heading), U"");
}

TEST(UiFonts, FreeTypeDecidesWhichBytesAreFonts) {
  ASSERT_TRUE(std::filesystem::exists(DEJAVU));
  const ui::FontData font = *ui::open_font_file(DEJAVU.string());
  EXPECT_TRUE(ui::is_usable_font(font));
  ui::FontData no_such_face = font;
  no_such_face.face_index = 7;
  EXPECT_FALSE(ui::is_usable_font(no_such_face)) << "a face the file does not have";
  EXPECT_FALSE(
      ui::is_usable_font(ui::FontData::from_bytes(std::vector<unsigned char>(4096, 0x5a))));
  EXPECT_FALSE(ui::is_usable_font({}));
}

TEST(UiFonts, UnusableFontFileLeavesTheOtherFontsInForce) {
  Headless h;
  ui::FontSet set = ui::default_font_set();
  set.font_data["broken"] =
      ui::FontData::from_bytes({'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'});
  set.families[ui::Family::proportional].insert(set.families[ui::Family::proportional].begin(),
                                                "broken");
  h.settle(with_fonts(std::move(set), [](Context& ctx) { ctx.label("still drawn", {}); }));
  EXPECT_GT(found(h, "still drawn").rect.width, 30);
  EXPECT_EQ(h.toolkit().missing_glyphs("abc", {}), U"");
}

}  // namespace
