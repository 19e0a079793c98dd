#pragma once
// The keyboard focus as a test of headless frames sees it: which control has it, and where
// a run of Tab presses takes it.

#include <string>
#include <utility>
#include <vector>

#include "ui/headless.h"

namespace test_support {

// The id of the control with the keyboard focus in the last frame ("" when none), followed
// by " (no frame)" when its focus frame is not drawn.
inline std::string focused(const ui::Headless& h) {
  for (const ui::WidgetRecord& w : h.widgets()) {
    if (w.focused) return w.id + (w.focus_frame ? "" : " (no frame)");
  }
  return "";
}

// Presses `key` `presses` times, down in one frame of `drawn` (what Headless::frame takes:
// a draw callable or an App) and up in the next, and returns where the focus was after each
// press.
template <class Drawn>
std::vector<std::string> tab_through(ui::Headless& h, Drawn&& drawn, ui::Key key, int presses) {
  std::vector<std::string> seen;
  for (int i = 0; i < presses; ++i) {
    h.press_key(key);
    h.frame(drawn);
    seen.push_back(focused(h));
    h.frame(drawn);
  }
  return seen;
}

}  // namespace test_support
