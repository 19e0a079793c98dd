#include "ui/input_queue.h"

#include <algorithm>
#include <cfloat>
#include <iterator>

#include <imgui.h>

namespace ui {

std::size_t events_for_one_frame(std::span<const InputEvent> events) {
  bool button = false;  // a button changed
  bool key = false;     // a key other than a modifier changed
  bool text = false;
  std::vector<int> modifiers;  // modifier keys that changed
  for (std::size_t i = 0; i < events.size(); ++i) {
    const InputEvent& e = events[i];
    if (e.after_held_press) return i;
    switch (e.kind) {
      case InputEvent::Kind::pointer_move:
      case InputEvent::Kind::pointer_leave:
      case InputEvent::Kind::scroll:
        if (button) return i;  // the click is judged where it happened
        break;
      case InputEvent::Kind::button:
        if (button || key || text) return i;
        button = true;
        break;
      case InputEvent::Kind::key:
        if (button || text) return i;
        if (e.modifier == Modifier::none) {
          if (key) return i;
          key = true;
        } else {
          // A modifier's change after a key's would undo what that key was pressed with.
          if (key || std::ranges::find(modifiers, e.code) != modifiers.end()) return i;
          modifiers.push_back(e.code);
        }
        break;
      case InputEvent::Kind::text: {
        if (button) return i;
        // The character of the key press just before it, or of a run of text, applies with
        // it; after any other key it would be inserted before that key's effect.
        const InputEvent* before = i > 0 ? &events[i - 1] : nullptr;
        const bool own_key =
            before != nullptr && (before->kind == InputEvent::Kind::text ||
                                  (before->kind == InputEvent::Kind::key && before->down &&
                                   before->modifier == Modifier::none));
        if (key && !own_key) return i;
        text = true;
        break;
      }
      case InputEvent::Kind::focus:
        // Losing the focus releases every key: a frame of its own.
        if (i > 0) return i;
        return 1;
    }
  }
  return events.size();
}

namespace {

bool is_pointer(const InputEvent& e) {
  return e.kind == InputEvent::Kind::pointer_move || e.kind == InputEvent::Kind::pointer_leave ||
         e.kind == InputEvent::Kind::button || e.kind == InputEvent::Kind::scroll;
}

}  // namespace

void InputQueue::push(const InputEvent& event) {
  if (!is_pointer(event)) {
    after_press_.reset();
    events_.push_back(event);
    return;
  }
  if (after_press_) {
    // Up to the release of the moved press, which was held back with it.
    events_.insert(events_.begin() + static_cast<std::ptrdiff_t>((*after_press_)++), event);
    if (event.kind == InputEvent::Kind::button && !event.down) after_press_.reset();
    return;
  }
  const auto held = std::ranges::find_if(events_, &InputEvent::after_held_press);
  if (event.kind == InputEvent::Kind::button && event.down && held != events_.end()) {
    const auto at = events_.insert(held, event);
    after_press_ = static_cast<std::size_t>(at - events_.begin()) + 1;
    stop_holding();
    return;
  }
  events_.push_back(event);
}

bool InputQueue::holding() const {
  return std::ranges::any_of(events_, &InputEvent::after_held_press);
}

void InputQueue::stop_holding() {
  for (InputEvent& e : events_) e.after_held_press = false;
}

bool InputQueue::feed_frame(Toolkit& toolkit) {
  ImGui::SetCurrentContext(static_cast<ImGuiContext*>(toolkit.native_context()));
  ImGuiIO& io = ImGui::GetIO();
  const std::size_t count = events_for_one_frame(events_);
  for (std::size_t i = 0; i < count; ++i) {
    const InputEvent& e = events_[i];
    switch (e.kind) {
      case InputEvent::Kind::pointer_move:
        pointer_ = e.position;
        break;
      case InputEvent::Kind::pointer_leave:
        // A drag goes on outside the window; a pointer that merely left hovers nothing.
        if (std::ranges::none_of(buttons_, [](bool down) { return down; })) pointer_.reset();
        break;
      case InputEvent::Kind::button:
        if (e.code >= 0 && e.code < static_cast<int>(std::size(buttons_)))
          buttons_[e.code] = e.down;
        break;
      case InputEvent::Kind::key: {
        if (e.code < 0 || e.code >= static_cast<int>(std::size(io.KeysDown))) break;
        bool& held = io.KeysDown[e.code];
        if (e.modifier != Modifier::none && held != e.down) {
          modifiers_held_[static_cast<int>(e.modifier)] += e.down ? 1 : -1;
        }
        held = e.down;
        break;
      }
      case InputEvent::Kind::text:
        io.AddInputCharacter(static_cast<unsigned int>(e.character));
        break;
      case InputEvent::Kind::scroll:
        io.MouseWheelH += e.wheel.x;
        io.MouseWheel += e.wheel.y;
        break;
      case InputEvent::Kind::focus:
        if (!e.down) {
          std::ranges::fill(io.KeysDown, false);
          std::ranges::fill(modifiers_held_, 0);
          std::ranges::fill(buttons_, false);
        }
        io.AddFocusEvent(e.down);
        break;
    }
  }
  events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(count));
  if (after_press_) after_press_ = *after_press_ > count ? *after_press_ - count : 0;

  io.KeyCtrl = modifiers_held_[static_cast<int>(Modifier::ctrl)] > 0;
  io.KeyShift = modifiers_held_[static_cast<int>(Modifier::shift)] > 0;
  io.KeyAlt = modifiers_held_[static_cast<int>(Modifier::alt)] > 0;
  io.KeySuper = modifiers_held_[static_cast<int>(Modifier::super)] > 0;
  io.MousePos = pointer_ ? ImVec2(pointer_->x, pointer_->y) : ImVec2(-FLT_MAX, -FLT_MAX);
  for (std::size_t b = 0; b < std::size(buttons_); ++b) io.MouseDown[b] = buttons_[b];
  return count > 0;
}

}  // namespace ui
