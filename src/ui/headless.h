#pragma once
// Runs real toolkit frames with no window and no GPU, for tests and benchmarks: feeds pointer,
// keyboard and text input, and records what each frame drew.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/input_queue.h"
#include "ui/toolkit.h"

namespace ui {

// Keys a test can press; Tab and Shift+Tab move the keyboard focus, Enter, keypad Enter and
// Space press the focused button; select_all is Ctrl+A, copy Ctrl+C.
enum class Key {
  tab,
  shift_tab,
  enter,
  keypad_enter,
  space,
  backspace,
  escape,
  select_all,
  copy,
  up,
  down,
  left,
  right
};

// The toolkit's key index of `key` (Ctrl or Shift not included), for InputEvents.
int key_code(Key key);

class Headless {
 public:
  // A window of `size` points at `scale` toolkit units per point.
  explicit Headless(Vec2 size = {620, 360}, float scale = 1.0f);

  // One frame of `draw`, with the queued input; fonts are rebuilt between frames as the
  // shell would do.
  FrameOutput frame(const std::function<void(Context&)>& draw);
  // One frame of the App's update.
  FrameOutput frame(App& app);
  // Frames of `draw` until one asks for no immediate redraw (layout and fonts settled), at
  // most `max_frames`; the last frame's output.
  FrameOutput settle(const std::function<void(Context&)>& draw, int max_frames = 8);

  // The next frame comes `seconds` after the last (frames are 1/60 s apart otherwise); time
  // since the last input, which the caret's blink follows, passes with it.
  void pass_time(float seconds);

  // Toolkit units per point from the next frame on, as after a move to a monitor of another
  // content scale.
  void set_scale(float scale);

  // The widgets of the last frame (recording is always on here).
  const std::vector<WidgetRecord>& widgets() const;
  // The first widget of the last frame whose text equals `text`, or nullptr.
  const WidgetRecord* find(std::string_view text) const;

  // What the last frame painted in exactly `color`: how many triangles, and their bounds in
  // points cut to each one's clip rectangle (none when nothing of it is visible).
  struct Paint {
    int triangles = 0;
    std::optional<Rect> bounds;
  };
  Paint painted(Color color) const;

  // The pointer's position and primary button from the next frame on, for hovering and
  // dragging.
  void move_mouse(Vec2 points);
  void mouse_button(bool down);
  // Moves to `points`, presses in one frame of `draw` and releases in the next, whose output
  // (the frame that reports the click) it returns.
  FrameOutput click(Vec2 points, const std::function<void(Context&)>& draw);
  // Characters for the focused field, delivered in the next frame.
  void type_text(std::string_view utf8);
  // Down in the next frame, up in the one after.
  void press_key(Key key);
  // Down from the next frame on, until released the same way.
  void hold_key(Key key, bool down);
  // An action of assistive technology, applied by the next frame.
  void act(AccessAction action);

  // Events as a window system delivers them, handed to the frames in order as the window shell
  // does; once used, they decide the pointer, buttons and modifiers of every later frame.
  void queue(const InputEvent& event);
  bool queue_empty() const { return events_.empty(); }

  Toolkit& toolkit();

 private:
  Toolkit toolkit_;
  Vec2 size_;
  float scale_;
  std::optional<Vec2> mouse_;  // none: the pointer is outside the window
  bool mouse_down_ = false;
  std::string typed_;
  std::vector<Key> pressing_;   // down in the next frame
  std::vector<Key> releasing_;  // up in the next frame
  std::vector<std::pair<Key, bool>> holding_;
  std::vector<AccessAction> actions_;
  bool any_frame_ = false;
  InputQueue events_;
  bool queue_used_ = false;
  std::optional<float> next_delta_;
  bool input_pending_ = false;  // input for the next frame was given
  float since_input_ = 0;
};

}  // namespace ui
