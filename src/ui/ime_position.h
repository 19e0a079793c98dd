#pragma once
// The input method's windows follow the text caret: while a field is edited, its composition
// window opens at the caret and its candidate list just below the caret's line. The toolkit
// reports the caret's position each time it moves; on Windows the hook hands it to the input
// method of the window the toolkit's window backend named. Other platforms get no hook: GLFW
// offers no way to place an X input method's windows.

namespace ui {

// Where the input method's windows go, in pixels of the window's client area.
struct ImePlacement {
  int x, y;         // the composition's top-left: the top-left of the caret's line
  int candidate_y;  // the candidate list's top: just below that line
};

// For a caret line whose top-left is (`x`, `y`) and which is `line_height` pixels tall.
ImePlacement ime_placement(int x, int y, float line_height);

// Installs the hook in the current toolkit context (nothing where there is no hook).
void install_ime_hook();

}  // namespace ui
