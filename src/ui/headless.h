#pragma once
// Runs real toolkit frames with no window and no GPU, for tests and benchmarks: feeds pointer,
// keyboard and text input, and records what each frame drew.

#include <functional>
#include <string_view>
#include <vector>

#include "ui/toolkit.h"

namespace ui {

enum class Key { tab, enter, space, backspace, escape };

class Headless {
 public:
  // A window of `size` points at `scale` toolkit units per point.
  explicit Headless(Vec2 size = {620, 360}, float scale = 1.0f);

  // One frame of `draw`, with the queued input; fonts are rebuilt between frames as the
  // shell would do.
  FrameOutput frame(const std::function<void(Context&)>& draw);
  FrameOutput frame(App& app);

  // The widgets of the last frame (recording is always on here).
  const std::vector<WidgetRecord>& widgets() const;
  // The first widget of the last frame whose text equals `text`, or nullptr.
  const WidgetRecord* find(std::string_view text) const;

  void move_mouse(Vec2 points);
  void mouse_button(bool down);
  // Moves to `points`, presses in one frame of `draw` and releases in the next.
  void click(Vec2 points, const std::function<void(Context&)>& draw);
  void type_text(std::string_view utf8);
  void press_key(Key key);  // down in the next frame, up in the one after

  Toolkit& toolkit();

 private:
  Toolkit toolkit_;
  Vec2 size_;
  float scale_;
  struct Pending;
  std::vector<std::function<void()>> queued_;
};

}  // namespace ui
