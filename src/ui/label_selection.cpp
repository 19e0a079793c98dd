/*
 * Turns one frame's pointer and key input into a label's next selection, and maps a selection to
 * its bytes and to its drawn part. Nothing is stored here: the caller keeps the returned Selection
 * and passes it back with the next frame. Anchor and end may stand either way round, so code that
 * needs a range orders them first.
 */
#include "ui/label_selection.h"

#include <algorithm>
#include <cmath>

namespace ui {

SelectionStep step_selection(const Selection& current, ControlId id, std::size_t length,
                             const LabelInput& input) {
  SelectionStep step;
  Selection& sel = step.selection;
  sel = current;
  if (input.hovered && input.pressed) {
    if (input.double_clicked) {
      sel = {id, 0, length, false};
    } else {
      sel = {id, input.pointer_at, input.pointer_at, true};
      step.capture = true;
    }
  } else if (sel.id == id && sel.dragging) {
    if (input.held) {
      sel.end = input.pointer_at;
    } else {
      sel.dragging = false;
      step.release = true;
    }
  } else if (sel.id == id && (input.pressed || input.other_pressed)) {
    // Reached by a primary press off the label, and by a secondary press even on it.
    sel = {};
  }
  if (sel.id != id) return step;
  // The text may have become shorter since the selection was made.
  sel.anchor = std::min(sel.anchor, length);
  sel.end = std::min(sel.end, length);
  // A press that starts a drag here lets the keys act in the same frame, although another control
  // still holds them.
  if (input.keys_elsewhere && !step.capture) return step;
  if (input.select_all) sel = {id, 0, length, false};
  step.copy = input.copy && sel.anchor != sel.end;
  return step;
}

std::size_t nearest_edge(std::span<const float> edges, std::size_t first, std::size_t last,
                         float x) {
  std::size_t best = first;
  for (std::size_t i = first; i <= last; ++i) {
    if (std::fabs(edges[i] - x) < std::fabs(edges[best] - x)) best = i;
  }
  return best;
}

std::string_view selected_text(std::string_view text, std::span<const std::size_t> at,
                               const Selection& selection) {
  const std::size_t lo = std::min(selection.anchor, selection.end);
  const std::size_t hi = std::max(selection.anchor, selection.end);
  return text.substr(at[lo], at[hi] - at[lo]);
}

CharacterRange highlighted(const Selection& selection, std::size_t first, std::size_t last) {
  // A selection of 2 to 5 with 6 to 9 drawn clamps to {6, 6}, which is empty.
  return {std::clamp(std::min(selection.anchor, selection.end), first, last),
          std::clamp(std::max(selection.anchor, selection.end), first, last)};
}

}  // namespace ui
