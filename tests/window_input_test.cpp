// Input and the frames it causes: window-system events reach the frames in the order they came
// (how a queue of them is cut into frames, bursts and held-back clicks applied to the real
// window's fields), and an active field's caret stops asking for frames once input stops.

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/rate_app.h"
#include "rates/currencies.h"
#include "rates/sheet_parser.h"
#include "support/bank_sheet.h"
#include "ui/headless.h"
#include "ui/input_queue.h"

namespace {

using ui::InputEvent;
using ui::Modifier;

// Key indices of the table below; any index serves, as long as modifiers are marked.
constexpr int CTRL = 500, A = 65, BACKSPACE = 259, THREE = 51;

InputEvent press(int key, Modifier m = Modifier::none) { return InputEvent::key(key, true, m); }
InputEvent release(int key, Modifier m = Modifier::none) { return InputEvent::key(key, false, m); }

// How many events each frame takes until the queue is empty.
std::vector<std::size_t> frames_of(std::vector<InputEvent> events) {
  std::vector<std::size_t> frames;
  std::span<const InputEvent> left(events);
  while (!left.empty()) {
    const std::size_t n = ui::events_for_one_frame(left);
    if (n == 0) break;
    frames.push_back(n);
    left = left.subspan(n);
  }
  return frames;
}

TEST(EventsForOneFrame, CutWhereTheOrderWouldBeLost) {
  const struct {
    const char* what;
    std::vector<InputEvent> events;
    std::vector<std::size_t> frames;
  } cases[] = {
      {"a click, then typing",
       {InputEvent::move({10, 10}), InputEvent::button(0, true), InputEvent::button(0, false),
        press(THREE), InputEvent::text('3'), release(THREE)},
       {2, 1, 2, 1}},
      {"Ctrl+A tapped between two frames",
       {press(CTRL, Modifier::ctrl), press(A), release(A), release(CTRL, Modifier::ctrl)},
       {2, 1, 1}},
      {"Ctrl+click", {press(CTRL, Modifier::ctrl), InputEvent::button(0, true)}, {2}},
      {"an input method's text", {InputEvent::text('a'), InputEvent::text('b')}, {2}},
      {"Backspace, then a character",
       {press(BACKSPACE), release(BACKSPACE), press(THREE), InputEvent::text('3')},
       {1, 1, 2}},
      {"a character, then Backspace",
       {press(THREE), InputEvent::text('3'), press(BACKSPACE)},
       {2, 1}},
      {"a move after a press", {InputEvent::button(0, true), InputEvent::move({1, 1})}, {1, 1}},
      {"losing the focus", {press(A), InputEvent::focus(false), press(A)}, {1, 1, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(frames_of(c.events), c.frames) << c.what;
}

// The window's rows with the rates in and "100" in each field.
struct LoadedWindow {
  ui::Headless headless{{620, 360}, 1.0f};
  app::RateApp app;

  LoadedWindow() {
    const auto quotes = bank_sheet::quotes_selling("USD", "31.50000");
    app.snapshot = rates::RateSnapshot{rates::parse_rate_sheet(bank_sheet::sheet_of(quotes)),
                                       "2024-02-29 23:59:59"};
    for (const rates::Currency& currency : rates::CURRENCIES)
      app.amounts[std::string(currency.code)] = "100";
    for (int i = 0; i < 3; ++i) headless.frame(app);
  }

  ui::Vec2 field_centre(int row) const {
    for (const ui::WidgetRecord& widget : headless.widgets())
      if (widget.kind == ui::WidgetKind::text_field && row-- == 0) return widget.rect.centre();
    return {};
  }

  ui::FrameOutput frame() { return headless.frame(app); }

  void run_queue() {
    for (int i = 0; i < 64 && !headless.queue_empty(); ++i) headless.frame(app);
    for (int i = 0; i < 3; ++i) headless.frame(app);
  }
};

// The field's text and caret, in the toolkit's light style.
constexpr ui::Color FIELD_INK{0, 0, 0};

InputEvent held(InputEvent e) {
  e.after_held_press = true;
  return e;
}

// Events of Ctrl+A and then `text` typed, each key press with its character.
std::vector<InputEvent> select_all_and_type(const std::string& text) {
  const int a = ui::key_code(ui::Key::select_all);
  std::vector<InputEvent> events = {press(CTRL, Modifier::ctrl), press(a), release(a),
                                    release(CTRL, Modifier::ctrl)};
  for (char c : text) {
    events.push_back(press(c));  // a digit's key index is its character
    events.push_back(InputEvent::text(static_cast<char32_t>(c)));
    events.push_back(release(c));
  }
  return events;
}

// What X delivers for a click on a field, Ctrl+A and "42" typed at once: in one frame the
// toolkit would type into the field that was active before the click, or drop the Ctrl+A.
TEST(InputQueue, ABurstOfClickSelectAllAndTypingReplacesTheClickedAmount) {
  LoadedWindow window;
  for (const auto& [row, code] : {std::pair{2, "EUR"}, std::pair{0, "USD"}}) {
    ui::Headless& h = window.headless;
    h.queue(InputEvent::move(window.field_centre(row)));
    h.queue(InputEvent::button(0, true));
    h.queue(InputEvent::button(0, false));
    for (const InputEvent& e : select_all_and_type("42")) h.queue(e);
    window.run_queue();
    EXPECT_EQ(window.app.amounts[code], "42") << code;
  }
  EXPECT_EQ(window.app.amounts["JPY"], "100");
}

// A window manager held the click on EUR back, so the keys typed after it came first (marked
// as such by the shell): they wait, and apply to EUR once the click arrives.
TEST(InputQueue, KeysThatCameBeforeAHeldBackClickApplyAfterIt) {
  LoadedWindow window;
  ui::Headless& h = window.headless;
  h.queue(InputEvent::move(window.field_centre(0)));
  h.queue(InputEvent::button(0, true));
  h.queue(InputEvent::button(0, false));
  window.run_queue();  // USD active

  h.queue(InputEvent::move(window.field_centre(2)));
  for (const InputEvent& e : select_all_and_type("333")) h.queue(held(e));
  window.run_queue();
  EXPECT_EQ(window.app.amounts["USD"], "100") << "the keys did not wait for the click";
  h.queue(InputEvent::button(0, true));
  h.queue(InputEvent::button(0, false));
  window.run_queue();
  EXPECT_EQ(window.app.amounts["EUR"], "333");
  EXPECT_EQ(window.app.amounts["USD"], "100");
}

// The caret blinks for ten seconds after the last input: frames come at its turns until then,
// none after, and it is drawn shown in every later frame; input starts the blink again.
TEST(CaretBlink, StopsAfterTenSecondsWithoutInputAndStaysShown) {
  LoadedWindow window;
  ui::Headless& h = window.headless;
  h.move_mouse(window.field_centre(0));
  h.mouse_button(true);
  window.frame();
  h.mouse_button(false);
  ui::FrameOutput output = window.frame();  // the last input

  // Follow the frames the window asks for, as the shell would draw them.
  double clock = 0;
  int frames = 0;
  std::set<int> ink_while_blinking;
  while (output.redraw_after && frames < 100) {
    const double seconds = std::chrono::duration<double>(*output.redraw_after).count();
    clock += seconds;
    h.pass_time(static_cast<float>(seconds));
    output = window.frame();
    ++frames;
    if (output.redraw_after) ink_while_blinking.insert(h.painted(FIELD_INK).triangles);
  }
  ASSERT_FALSE(output.redraw_after) << "still asking for frames after " << frames;
  EXPECT_GE(clock, ui::CARET_BLINK_SECONDS);
  EXPECT_LT(clock, ui::CARET_BLINK_SECONDS + 1.3) << "blinked past the end";
  ASSERT_EQ(ink_while_blinking.size(), 2u) << "the caret did not blink (on and off)";
  const int shown = *ink_while_blinking.rbegin();

  // Later frames (an exposure, say) at any phase of the old blink show it steadily.
  for (int i = 0; i < 6; ++i) {
    h.pass_time(0.37f);
    output = window.frame();
    EXPECT_EQ(h.painted(FIELD_INK).triangles, shown) << "frame " << i << " after the blink ended";
    EXPECT_FALSE(output.redraw_after);
  }

  h.move_mouse(window.field_centre(0));
  output = window.frame();
  ASSERT_TRUE(output.redraw_after) << "input did not start the blink again";
  EXPECT_EQ(h.painted(FIELD_INK).triangles, shown);
}

}  // namespace
