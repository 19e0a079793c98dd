// The keyboard focus from the previous frame's controls and one frame's keys and pointer.

#include "ui/focus_order.h"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace {

using ui::ControlId;
using ui::Focusable;
using ui::FocusInput;
using ui::FocusStep;
using ui::KeyboardFocus;

// In reading order: a field, a button, a disabled button, a button.
const std::vector<Focusable> ORDER{
    {1, true, true}, {2, true, false}, {3, false, false}, {4, true, false}};

// The order works as a ring: forwards from 4 comes to 1, backwards from 1 comes to 4. An id that
// is not in the list, such as 0 or 99, starts from the end that the direction implies. A disabled
// control still counts as a position, so going forwards from 3 reaches 4, not 1.
TEST(NextFocusable, StepsOverDisabledControlsRoundTheEnd) {
  struct Case {
    const char* name;
    std::vector<Focusable> order;
    ControlId focus;
    bool backwards;
    std::optional<ControlId> expected;
  };
  const Case cases[] = {
      {"no focus yet: the first", ORDER, 0, false, 1},
      {"no focus yet, backwards: the last", ORDER, 0, true, 4},
      {"a control no longer drawn: the first", ORDER, 99, false, 1},
      {"the next", ORDER, 1, false, 2},
      {"past a disabled one", ORDER, 2, false, 4},
      {"backwards past a disabled one", ORDER, 4, true, 2},
      {"round the end", ORDER, 4, false, 1},
      {"backwards round the start", ORDER, 1, true, 4},
      {"from a disabled one", ORDER, 3, false, 4},
      {"the only enabled one stays", {{1, false, false}, {2, true, false}}, 2, false, 2},
      {"none enabled", {{1, false, false}, {2, false, false}}, 1, false, std::nullopt},
      {"no controls", {}, 0, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Focusable* next = ui::next_focusable(c.order, c.focus, c.backwards);
    // A null result means that no control is enabled; turning it into an empty optional lets one
    // comparison cover both outcomes.
    EXPECT_EQ(next ? std::optional(next->id) : std::nullopt, c.expected);
  }
}

// The keys and the pointer of one frame act in a fixed order: a pointer press hides the frame, Tab
// then moves the focus and shows it, and Enter presses whatever has the focus after that.
TEST(StepFocus, KeysMoveAndPressAPointerPressHidesTheFrame) {
  struct Case {
    const char* name;
    KeyboardFocus before;
    FocusInput input;
    // The focus expected after the step, as id and whether its frame is shown.
    KeyboardFocus focus;
    bool moved, entering_field;
    // 0 when nothing is pressed.
    ControlId activated;
  };
  // The last case depends on that order. Field 1 holds the keys, which alone would block Enter,
  // but Tab releases it and moves to button 2, so Enter activates 2.
  const Case cases[] = {
      {"nothing pressed", {2, true}, {}, {2, true}, false, false, 0},
      {"a pointer press hides the frame",
       {2, true},
       {.pointer_pressed = true},
       {2, false},
       false,
       false,
       0},
      {"Tab shows it again", {2, false}, {.tab = true}, {4, true}, true, false, 0},
      {"Tab after a press in the same frame",
       {2, true},
       {.pointer_pressed = true, .tab = true},
       {4, true},
       true,
       false,
       0},
      {"Tab onto a field: edited with all selected",
       {4, true},
       {.tab = true},
       {1, true},
       true,
       true,
       0},
      {"Shift+Tab", {4, true}, {.tab = true, .backwards = true}, {2, true}, true, false, 0},
      {"Enter presses the focused button",
       {2, false},
       {.activate = true},
       {2, false},
       false,
       false,
       2},
      {"Enter on a field presses nothing",
       {1, true},
       {.activate = true},
       {1, true},
       false,
       false,
       0},
      {"Enter on a button disabled since",
       {3, true},
       {.activate = true},
       {3, true},
       false,
       false,
       0},
      {"Enter while a control holds the keys",
       {2, true},
       {.activate = true, .control_active = true},
       {2, true},
       false,
       false,
       0},
      {"Tab lets the field go, so Enter presses where it lands",
       {1, true},
       {.tab = true, .activate = true, .control_active = true},
       {2, true},
       true,
       false,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FocusStep step = ui::step_focus(c.before, ORDER, c.input);
    EXPECT_EQ(step.focus.id, c.focus.id);
    EXPECT_EQ(step.focus.shown, c.focus.shown);
    EXPECT_EQ(step.moved, c.moved);
    EXPECT_EQ(step.entering_field, c.entering_field);
    EXPECT_EQ(step.activated, c.activated);
  }

  // The only control is disabled and already has the focus, so Tab finds nowhere to go.
  const FocusStep none = ui::step_focus({3, false}, {{{3, false, false}}}, {.tab = true});
  EXPECT_EQ(none.focus.id, 3u) << "Tab with no enabled control keeps the focus";
  EXPECT_FALSE(none.moved);
}

// Three conditions must hold together: the same id, a shown focus and an enabled control. Each
// false line breaks exactly one of them.
TEST(ShowsFrame, OnlyAroundTheFocusedEnabledControlWhileShown) {
  EXPECT_TRUE(ui::shows_frame({2, true}, 2, true));
  EXPECT_FALSE(ui::shows_frame({2, true}, 4, true)) << "another control";
  EXPECT_FALSE(ui::shows_frame({2, false}, 2, true)) << "hidden by a pointer press";
  EXPECT_FALSE(ui::shows_frame({2, true}, 2, false)) << "disabled since";
}

}  // namespace
