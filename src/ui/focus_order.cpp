/*
 * Works out one frame's focus from its arguments alone, keeping no state: step_focus applies the
 * pointer press, then Tab through next_focusable, then activation, each seeing the result before
 * it.
 */
#include "ui/focus_order.h"

#include <algorithm>

namespace ui {

const Focusable* next_focusable(std::span<const Focusable> order, ControlId focus, bool backwards) {
  const std::size_t n = order.size();
  const auto here =
      std::find_if(order.begin(), order.end(), [&](const Focusable& f) { return f.id == focus; });
  // With three controls and no match, forwards starts at 2, so step 1 gives (2 + 1) % 3 = 0. An
  // empty order never enters the loop.
  const std::size_t start = here != order.end() ? static_cast<std::size_t>(here - order.begin())
                            : backwards         ? 0
                                                : n - 1;
  for (std::size_t step = 1; step <= n; ++step) {
    // Adding n - step avoids unsigned underflow; step n tries the start itself.
    const Focusable& next = order[(start + (backwards ? n - step : step)) % n];
    if (next.enabled) return &next;
  }
  return nullptr;
}

FocusStep step_focus(KeyboardFocus focus, std::span<const Focusable> order,
                     const FocusInput& input) {
  FocusStep step;
  step.focus = focus;
  if (input.pointer_pressed) step.focus.shown = false;
  if (input.tab) {
    if (const Focusable* next = next_focusable(order, focus.id, input.backwards)) {
      step.focus = {next->id, true};
      step.moved = true;
      step.entering_field = next->field;
    }
  }
  // The control that Tab just left lets go of the keys.
  if (!input.activate || (input.control_active && !step.moved)) return step;
  // Searches by the focus after Tab, so both keys in one frame press the new button.
  const auto focused = std::find_if(order.begin(), order.end(), [&](const Focusable& f) {
    return f.id == step.focus.id && f.enabled && !f.field;
  });
  if (focused != order.end()) step.activated = focused->id;
  return step;
}

}  // namespace ui
