#pragma once
// The dynamic loader loads one library at a time, and the window system loads several as it
// starts: a thread that loads a large library meanwhile (the HTTP client's, some twenty
// milliseconds) holds up the window's start by as long, unless it waits for its turn.

namespace ui {

// Returns once the window system's start has loaded the libraries it loads at run time, or
// after a bound of some tens of milliseconds (a window system that loads other ones, or one
// that does not start); at once where it loads none (not X11). Callable from any thread,
// before or while the window system starts.
void wait_for_window_system_libraries();

}  // namespace ui
