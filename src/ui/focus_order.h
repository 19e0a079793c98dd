#pragma once
// The keyboard focus over the controls a frame drew, in reading order: what Tab, Shift+Tab,
// Enter, keypad Enter, Space and a pointer press do to it. Internal to the ui layer, which
// keeps the focus itself because the toolkit gives buttons no Tab stop.

#include <cstdint>
#include <span>

namespace ui {

using ControlId = std::uint32_t;  // the toolkit's ID of a control; 0 is none

// A control that the keyboard focus can reach.
struct Focusable {
  ControlId id = 0;
  bool enabled = true;
  bool field = false;
};

// Kept between frames: the control with the focus (0: none yet) and whether its focus frame
// shows (it does from a key that moved the focus until a pointer press).
struct KeyboardFocus {
  ControlId id = 0;
  bool shown = false;
};

// The keys and pointer of one frame, as far as the focus cares.
struct FocusInput {
  bool pointer_pressed = false;  // any pointer button went down
  bool tab = false;              // Tab went down (or repeats), without Ctrl or Alt
  bool backwards = false;        // with Shift
  bool activate = false;         // Enter, keypad Enter or Space went down (not a repeat)
  bool control_active = false;   // a control holds the keys (a field being edited, a drag)
};

// What the frame does after its input.
struct FocusStep {
  KeyboardFocus focus;
  bool moved = false;           // Tab moved the focus: the field being edited lets go
  bool entering_field = false;  // the focus moved to a field, to be edited with all selected
  ControlId activated = 0;      // the button the keyboard pressed, or 0
};

// The next (Shift: previous) enabled control after the focused one, round the end; from no
// known control, the first (last); none when no control is enabled.
const Focusable* next_focusable(std::span<const Focusable> order, ControlId focus, bool backwards);

// One frame's input over `order`, the previous frame's controls: a pointer press hides the
// frame, Tab moves the focus and shows it (the control it left lets go of the keys), and a
// key that activates presses the focused enabled button unless a control holds the keys.
FocusStep step_focus(KeyboardFocus focus, std::span<const Focusable> order,
                     const FocusInput& input);

// Whether the focus frame is drawn around control `id`.
inline bool shows_frame(const KeyboardFocus& focus, ControlId id, bool enabled) {
  return focus.id == id && focus.shown && enabled;
}

}  // namespace ui
