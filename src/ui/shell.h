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

// Calls `create` once (before the window system starts), then the App's update once per frame
// (the first frame is laid out, and its fonts made, while the window opens, on a thread of its
// own that ends before any other call into the App or the toolkit; it is drawn once the window
// is open), and returns when the user closes the window: none on success, the failure
// otherwise. The App's wake (App::start_waking) makes the loop ask it whether it wants a frame.
std::optional<RunFailure> run(std::string_view app_name, const WindowOptions& options,
                              const Creator& create);

}  // namespace ui
