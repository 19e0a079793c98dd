#pragma once
// How an accessibility snapshot reads through MSAA: each node is a simple element of the
// window's client object, addressed by its place in the reading order (child id 1 is the first
// node; 0, CHILDID_SELF, is the client object itself), with MSAA's role and state bits, and the
// WinEvents a difference between two snapshots raises.

#include <string>
#include <vector>

#include "ui/accessibility_tree.h"

namespace ui {

// The MSAA role (ROLE_SYSTEM_*) of a node's role.
long msaa_role(AccessibleRole role);

// The MSAA state bits (STATE_SYSTEM_*) of `node`.
long msaa_state(const AccessibleNode& node);

// The client object's state bits: focusable, and focused while the window is active and no node
// holds the focus.
long msaa_window_state(const AccessibleSnapshot& snapshot);

// The child id of the node `id` in `snapshot` (1-based), or 0 when it is not there.
long msaa_child_id(const AccessibleSnapshot& snapshot, std::string_view id);

// One WinEvent: the event (EVENT_OBJECT_*) for the child id of the client object.
struct MsaaEvent {
  unsigned event = 0;
  long child = 0;
  friend bool operator==(const MsaaEvent&, const MsaaEvent&) = default;
};

// The WinEvents that tell a client what changed from `before` to `after`: the client object's
// children reordered when nodes came, went or moved in the reading order; name, description,
// value, state and location changes of the kept nodes; a live-region change for a status line
// whose text changed; focus for the node that gained the keyboard focus (or the client object,
// when the window became active with no focused node).
std::vector<MsaaEvent> msaa_events(const AccessibleSnapshot& before,
                                   const AccessibleSnapshot& after);

}  // namespace ui
