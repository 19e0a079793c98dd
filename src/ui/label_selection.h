#pragma once
// Selecting within a selectable label with the pointer and the keys, in characters, and what
// a copy takes of it. Internal to the ui layer; at most one label has a selection.

#include <cstddef>
#include <span>
#include <string_view>

#include "focus_order.h"

namespace ui {

// The selected part of a label: the characters between `anchor` (where the drag began) and
// `end`, either way round.
struct Selection {
  ControlId id = 0;  // the label that has it; 0: none has
  std::size_t anchor = 0, end = 0;
  bool dragging = false;
};

// One frame's pointer and keys, as one label sees them.
struct LabelInput {
  bool hovered = false;
  bool pressed = false;         // the primary button went down
  bool double_clicked = false;  // ... as the second of a double click
  bool held = false;            // the primary button is down
  bool other_pressed = false;   // the secondary button went down
  std::size_t pointer_at = 0;   // the character edge nearest the pointer
  bool keys_elsewhere = false;  // another control holds the keys (a field being edited)
  bool select_all = false;      // Ctrl+A went down
  bool copy = false;            // Ctrl+C went down
};

// What the frame does after its input.
struct SelectionStep {
  Selection selection;
  bool capture = false;  // a drag starts: the label takes the pointer
  bool release = false;  // the drag ended: the label lets the pointer go
  bool copy = false;     // the selection goes to the clipboard
};

// Label `id` of `length` characters, given the selection kept from the previous frame: a
// press starts a selection at the pointer's character edge and a drag extends it; a double
// click or Ctrl+A selects every character; a press elsewhere drops this label's selection;
// Ctrl+C copies a selection that is not empty. The keys act only when no other control holds
// them.
SelectionStep step_selection(const Selection& current, ControlId id, std::size_t length,
                             const LabelInput& input);

// The index of the edge among edges[first..last] nearest to `x` (the first of equals).
std::size_t nearest_edge(std::span<const float> edges, std::size_t first, std::size_t last,
                         float x);

// The selected characters of `text`, whose character i begins at byte at[i] (at.back() being
// the text's size).
std::string_view selected_text(std::string_view text, std::span<const std::size_t> at,
                               const Selection& selection);

// The highlighted characters of a selection when only characters first..last are drawn:
// {lo, hi}, empty when lo == hi.
struct CharacterRange {
  std::size_t lo = 0, hi = 0;
};
CharacterRange highlighted(const Selection& selection, std::size_t first, std::size_t last);

}  // namespace ui
