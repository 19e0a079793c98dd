/*
 * Translates accessibility snapshots into MSAA's vocabulary without calling the system. Roles,
 * state bits and child ids are computed from one snapshot, while msaa_events compares two and
 * lists the WinEvents for the caller to raise. Events about the structure come first and focus
 * comes last, so a client hears of new children before it is sent to one of them.
 */
#include "ui/msaa_mapping.h"

#include <oleacc.h>
#include <windows.h>

namespace ui {
namespace {

const AccessibleNode* focused_node(const AccessibleSnapshot& snapshot) {
  for (const AccessibleNode& node : snapshot.nodes)
    if (node.states.focused) return &node;
  return nullptr;
}

}  // namespace

long msaa_role(AccessibleRole role) {
  switch (role) {
    case AccessibleRole::heading:
    case AccessibleRole::label:
      return ROLE_SYSTEM_STATICTEXT;
    case AccessibleRole::entry:
      return ROLE_SYSTEM_TEXT;
    case AccessibleRole::push_button:
      return ROLE_SYSTEM_PUSHBUTTON;
    case AccessibleRole::status_bar:
      return ROLE_SYSTEM_STATUSBAR;
  }
  // Reached only by a value outside the enumerators; leaving `default` out lets a compiler warn
  // about a role the switch lacks.
  return ROLE_SYSTEM_STATICTEXT;
}

long msaa_state(const AccessibleNode& node) {
  const AccessibleStates& s = node.states;
  long state = 0;
  if (!s.enabled) state |= STATE_SYSTEM_UNAVAILABLE;
  if (s.focusable) state |= STATE_SYSTEM_FOCUSABLE;
  if (s.focused) state |= STATE_SYSTEM_FOCUSED;
  // Texts a user cannot change; a field that can be edited is the only one without it.
  if (!s.editable && node.role != AccessibleRole::push_button) state |= STATE_SYSTEM_READONLY;
  return state;
}

long msaa_window_state(const AccessibleSnapshot& snapshot) {
  long state = STATE_SYSTEM_FOCUSABLE;
  if (snapshot.window.active && focused_node(snapshot) == nullptr) state |= STATE_SYSTEM_FOCUSED;
  return state;
}

long msaa_child_id(const AccessibleSnapshot& snapshot, std::string_view id) {
  for (std::size_t i = 0; i < snapshot.nodes.size(); ++i)
    if (snapshot.nodes[i].id == id) return static_cast<long>(i) + 1;
  // The same value as the client object's own id, so a caller cannot tell a missing node from the
  // window by the result alone.
  return CHILDID_SELF;
}

std::vector<MsaaEvent> msaa_events(const AccessibleSnapshot& before,
                                   const AccessibleSnapshot& after) {
  const SnapshotDiff d = diff(before, after);
  std::vector<MsaaEvent> events;
  // Ids are looked up in `after`, so the events carry places in the new reading order: a node that
  // moved from second to first is reported as child 1.
  const auto each = [&](const std::vector<std::string>& ids, unsigned event) {
    for (const std::string& id : ids) events.push_back({event, msaa_child_id(after, id)});
  };
  // Child ids are places in the reading order: once nodes came, went or changed places, a
  // client must read the children again.
  if (!d.created.empty() || !d.removed.empty() || d.reordered)
    events.push_back({EVENT_OBJECT_REORDER, CHILDID_SELF});
  if (d.window_renamed) events.push_back({EVENT_OBJECT_NAMECHANGE, CHILDID_SELF});
  each(d.renamed, EVENT_OBJECT_NAMECHANGE);
  each(d.described, EVENT_OBJECT_DESCRIPTIONCHANGE);
  for (const std::string& id : d.text_changed) {
    const AccessibleNode& node = *after.find(id);
    const long child = msaa_child_id(after, id);
    if (node.role == AccessibleRole::entry) events.push_back({EVENT_OBJECT_VALUECHANGE, child});
    if (node.role == AccessibleRole::status_bar)
      events.push_back({EVENT_OBJECT_LIVEREGIONCHANGED, child});
  }
  each(d.restated, EVENT_OBJECT_STATECHANGE);
  if (d.window_restated) events.push_back({EVENT_OBJECT_STATECHANGE, CHILDID_SELF});
  each(d.moved, EVENT_OBJECT_LOCATIONCHANGE);
  if (d.window_moved) events.push_back({EVENT_OBJECT_LOCATIONCHANGE, CHILDID_SELF});

  const AccessibleNode* was = focused_node(before);
  const AccessibleNode* is = focused_node(after);
  // A changed window state repeats the focus event for the same node, because a window that
  // becomes active again brings the focus back without any node changing.
  if (is != nullptr && (was == nullptr || was->id != is->id || d.window_restated)) {
    if (after.window.active) events.push_back({EVENT_OBJECT_FOCUS, msaa_child_id(after, is->id)});
  } else if (is == nullptr && after.window.active && (was != nullptr || d.window_restated)) {
    // The focus left the nodes but stays in the active window, so the client object takes it over.
    events.push_back({EVENT_OBJECT_FOCUS, CHILDID_SELF});
  }
  return events;
}

}  // namespace ui
