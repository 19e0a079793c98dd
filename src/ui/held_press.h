#pragma once
// Whether a pointer press on the window is being held back by the window system. A window
// manager that decides about focus on a click grabs the press and passes it on only once it has
// handled it; while it is slow (rebinding its keys after a keyboard-mapping change takes it a
// few hundred milliseconds), the keys typed after the click reach the window before the click.

struct GLFWwindow;

namespace ui {

// True when the window system reports a pointer button down over `window`'s content area that
// the window has not received a press of, or when such a press was passed on a moment ago and
// waits, unhandled, behind the events being handled now (a press that came within that moment
// after a key counts too). Always false where this cannot be asked (not X11).
bool press_held_back(GLFWwindow* window);

}  // namespace ui
