#pragma once
// The native window: a GLFW window with an OpenGL context in which toolkit frames are drawn,
// only when there is a reason to (input, a redraw request coming due, or the layer settling).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/toolkit.h"

namespace ui {

struct WindowOptions {
  std::string title;
  Vec2 inner_size;      // points
  Vec2 min_inner_size;  // points
  bool resizable = true;
};

struct RunFailure {
  std::string diagnostic;  // names the step that failed
};

using Creator = std::function<std::unique_ptr<App>(CreationContext&)>;

// Calls `create` once, then the App's update once per frame (the first frame is laid out,
// and its fonts made, before the window opens, and drawn once it is open), and returns when
// the user closes the window: none on success, the failure otherwise.
std::optional<RunFailure> run(std::string_view app_name, const WindowOptions& options,
                              const Creator& create);

// Ends the event loop's current wait, so that it asks the App whether it wants a frame
// (App::wants_frame). Callable from any thread, but only while `run` has the window system
// started: from the App's creation until its destruction.
void wake_event_loop();

}  // namespace ui
