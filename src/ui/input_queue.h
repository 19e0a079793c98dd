#pragma once
// Pointer, key and text events in the order the window system delivered them, handed to the
// toolkit a frame's worth at a time. The toolkit sees only each frame's end state of a button
// or key and applies a frame's text before its keys, so events that fall into one frame would
// lose their order: a click and the typing after it, or Ctrl+A pressed and released between two
// frames. Each frame therefore takes only events that it can apply in the order they came;
// the rest waits for the next frame, which the window draws at once.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "ui/toolkit.h"

namespace ui {

enum class Modifier { none, ctrl, shift, alt, super };

struct InputEvent {
  enum class Kind { pointer_move, pointer_leave, button, key, text, scroll, focus };
  Kind kind = Kind::pointer_move;
  Vec2 position;      // pointer_move: in toolkit units
  int code = 0;       // button: its number (0 primary); key: the toolkit's key index
  bool down = false;  // button, key: pressed (true) or released; focus: gained
  Modifier modifier = Modifier::none;  // key: which modifier the key is, if any
  char32_t character = 0;              // text
  Vec2 wheel;                          // scroll: horizontal and vertical steps
  // key, text: came while a press on the window was held back, so it belongs after that press
  bool after_held_press = false;

  static InputEvent move(Vec2 at) { return make(Kind::pointer_move).at(at); }
  static InputEvent leave() { return make(Kind::pointer_leave); }
  static InputEvent button(int number, bool pressed) {
    return make(Kind::button).with(number, pressed);
  }
  static InputEvent key(int index, bool pressed, Modifier modifier = Modifier::none) {
    InputEvent e = make(Kind::key).with(index, pressed);
    e.modifier = modifier;
    return e;
  }
  static InputEvent text(char32_t c) {
    InputEvent e = make(Kind::text);
    e.character = c;
    return e;
  }
  static InputEvent scroll(Vec2 steps) {
    InputEvent e = make(Kind::scroll);
    e.wheel = steps;
    return e;
  }
  static InputEvent focus(bool gained) { return make(Kind::focus).with(0, gained); }

 private:
  static InputEvent make(Kind kind) {
    InputEvent e;
    e.kind = kind;
    return e;
  }
  InputEvent at(Vec2 p) const {
    InputEvent e = *this;
    e.position = p;
    return e;
  }
  InputEvent with(int c, bool d) const {
    InputEvent e = *this;
    e.code = c;
    e.down = d;
    return e;
  }
};

// How many of the leading `events` one frame applies in their order (at least one when there
// are any and the first does not wait for a held-back press): a button change is judged where and
// with the keys held when it came, and waits for a frame of its own after keys or text; a key's
// press and release, a text field's characters and the keys around them never share a frame in
// which their order would be lost.
std::size_t events_for_one_frame(std::span<const InputEvent> events);

class InputQueue {
 public:
  // Queues `event` at the end; a press goes before the keys and text that came while it was
  // held back, and the pointer events right after it stay with it.
  void push(const InputEvent& event);
  bool empty() const { return events_.empty(); }
  // Events wait for a press that was held back.
  bool holding() const;
  // A frame would take an event now.
  bool ready() const { return !events_.empty() && !events_.front().after_held_press; }
  // The held-back press went elsewhere: what waited for it is applied in the order it came.
  void stop_holding();

  // Applies one frame's worth of the queued events to `toolkit`'s input state, and sets the
  // pointer and buttons as they stand after them (a platform backend's new-frame step may have
  // overwritten those with their state of this moment). True when any event was applied.
  bool feed_frame(Toolkit& toolkit);

 private:
  std::vector<InputEvent> events_;
  std::optional<std::size_t> after_press_;  // where the pointer events after a moved press go
  std::optional<Vec2> pointer_;             // none: outside the window
  bool buttons_[5] = {};
  int modifiers_held_[5] = {};  // by Modifier: how many of its keys are down
};

}  // namespace ui
