#pragma once
// What assistive technology (a screen reader) is shown of a window, independent of any platform:
// a snapshot of one frame's widgets as accessible nodes, the difference between two snapshots
// (what a platform layer turns into its objects' updates and events), and the actions it sends
// back (a press, an edit, a focus request), which the next frame applies as if the user had
// clicked, typed or tabbed.
//
// For a platform implementation (ATK on Linux, UI Automation on Windows):
// - Nodes are children of the window's frame, in reading order; a node's `id` is stable for as
//   long as the widget it stands for is drawn, so keep one platform object per id.
// - The GUI thread builds a snapshot after each frame and hands it over through an
//   AccessibilityExchange only when it differs from the last one handed over; the platform's
//   thread applies diff(last applied, new) to its objects and raises the events.
// - Rectangles are in points relative to the window's content area; a desktop position is
//   window.origin + rect * window.pixels_per_point.
// - Actions go into the exchange's queue from any thread; the exchange wakes the GUI loop, whose
//   next frame takes them (FrameInput::actions) and applies each to the widget whose record id
//   it names. An action for an id that is no longer drawn is dropped.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/ui.h"

namespace ui {

enum class AccessibleRole { heading, label, entry, push_button, status_bar };

struct AccessibleStates {
  bool enabled = true;  // also "sensitive"
  bool focusable = false;
  bool focused = false;
  bool editable = false;
  bool single_line = false;
  friend bool operator==(const AccessibleStates&, const AccessibleStates&) = default;
};

struct AccessibleNode {
  std::string id{};  // the widget record's id
  AccessibleRole role = AccessibleRole::label;
  std::string name{};         // what a screen reader announces
  std::string description{};  // a cut or shrunk text's whole text, else empty
  std::string text{};         // labels: their text; entries: what the field holds (never its hint)
  AccessibleStates states{};
  std::vector<WidgetRelation> relations{};  // targets are ids of other nodes
  Rect rect{};                              // points, relative to the window's content area
  friend bool operator==(const AccessibleNode&, const AccessibleNode&) = default;
};

// The window the nodes are drawn in: the frame object of the platform tree.
struct AccessibleWindow {
  std::string title{};
  bool active = false;         // it has the desktop's input focus
  Vec2 origin{};               // the content area's top-left corner in desktop pixels
  Vec2 size{};                 // the content area in points
  float pixels_per_point = 1;  // desktop pixels per point (the content scale)
  friend bool operator==(const AccessibleWindow&, const AccessibleWindow&) = default;
};

struct AccessibleSnapshot {
  AccessibleWindow window{};
  std::vector<AccessibleNode> nodes{};  // reading order
  friend bool operator==(const AccessibleSnapshot&, const AccessibleSnapshot&) = default;
  // The node with `id`, or nullptr.
  const AccessibleNode* find(std::string_view id) const;
};

// One node per label, button and text field of `records` (containers, separators and tooltips
// are not shown; a tooltip's text is its label's description).
AccessibleSnapshot build_snapshot(std::span<const WidgetRecord> records,
                                  const AccessibleWindow& window);

// What changed from `before` to `after`, by node id; every list in `after`'s reading order
// (removed: in `before`'s). A node that is created or removed is in no other list.
struct SnapshotDiff {
  std::vector<std::string> created{}, removed{};
  std::vector<std::string> renamed{};       // name changed
  std::vector<std::string> described{};     // description changed
  std::vector<std::string> text_changed{};  // text changed
  std::vector<std::string> restated{};      // a state changed
  std::vector<std::string> relations_changed{};
  std::vector<std::string> moved{};  // rectangle changed
  bool reordered = false;            // the kept nodes stand in another order
  bool window_renamed = false;       // the title changed
  bool window_restated = false;      // active changed
  bool window_moved = false;         // origin, size or scale changed
  bool empty() const;
};
SnapshotDiff diff(const AccessibleSnapshot& before, const AccessibleSnapshot& after);

// An action asked by assistive technology, for the widget record `id`. Offsets count
// characters (code points), not bytes.
struct AccessAction {
  enum class Kind {
    press,        // a button: as a click
    set_text,     // a field: its whole text becomes `text`
    insert_text,  // a field: `text` inserted before character `start`
    delete_text,  // a field: characters start..end (exclusive) removed
    grab_focus,   // a field or an enabled button: gets the keyboard focus, as Tab would give
  };
  Kind kind = Kind::press;
  std::string id{};
  std::string text{};
  std::size_t start = 0, end = 0;
  friend bool operator==(const AccessAction&, const AccessAction&) = default;
};

// `text` after the edit `action` asks for (set, insert or delete; anything else leaves it).
// Offsets beyond the text are clamped to its end; a reversed range deletes nothing.
std::string apply_text_edit(std::string_view text, const AccessAction& action);

// The characters start..end (exclusive, clamped) of UTF-8 `text`.
std::string utf8_substring(std::string_view text, std::size_t start, std::size_t end);
// Characters in UTF-8 `text`: lead bytes with their continuation bytes (a stray continuation
// byte counts as one).
std::size_t utf8_length(std::string_view text);

}  // namespace ui
