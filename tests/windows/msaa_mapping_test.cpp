// What a difference between two snapshots tells an MSAA client, and how nodes read as MSAA
// roles and states.
#include "ui/msaa_mapping.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <oleacc.h>
#include <windows.h>

namespace {

using ui::AccessibleNode;
using ui::AccessibleRole;
using ui::AccessibleSnapshot;
using ui::MsaaEvent;

// Name and text start out equal, and `text` is copied into the name before it is moved from, so
// swapping those two lines would leave the name unspecified. Every node gets the same rectangle,
// so a fresh pair of snapshots never differs in position.
AccessibleNode node(std::string id, AccessibleRole role, std::string text) {
  AccessibleNode n;
  n.id = std::move(id);
  n.role = role;
  n.name = text;
  n.text = std::move(text);
  n.rect = {10, 10, 80, 20};
  return n;
}

// The USD row's field and copy button, and the status line, in an active window.
AccessibleSnapshot loaded() {
  AccessibleSnapshot s;
  s.window = {.title = "rates", .active = true, .origin = {100, 50}, .size = {620, 360}};
  AccessibleNode field = node("USD/amount", AccessibleRole::entry, "100");
  // Only the field has a name different from its text. That lets a case change the text alone and
  // expect a value change with no name change.
  field.name = "USD amount";
  field.states = {.focusable = true, .editable = true, .single_line = true};
  AccessibleNode copy = node("USD/copy", AccessibleRole::push_button, "Copy");
  copy.states.focusable = true;
  s.nodes = {field, copy, node("status", AccessibleRole::status_bar, "Updated 09:00")};
  return s;
}

TEST(MsaaEvents, EachChangeRaisesTheEventAClientListensFor) {
  struct Case {
    const char* what;
    void (*change)(AccessibleSnapshot&);
    // Compared as a vector, so the order of the events counts as well as their content.
    std::vector<MsaaEvent> events;
  };
  const Case cases[] = {
      {"nothing", [](AccessibleSnapshot&) {}, {}},
      {"a field's text",
       [](AccessibleSnapshot& s) { s.nodes[0].text = "200"; },
       {{EVENT_OBJECT_VALUECHANGE, 1}}},
      {"the status line's text, which is its name",
       [](AccessibleSnapshot& s) { s.nodes[2].text = s.nodes[2].name = "Loading"; },
       {{EVENT_OBJECT_NAMECHANGE, 3}, {EVENT_OBJECT_LIVEREGIONCHANGED, 3}}},
      {"a button disabled",
       [](AccessibleSnapshot& s) { s.nodes[1].states.enabled = false; },
       {{EVENT_OBJECT_STATECHANGE, 2}}},
      {"the focus moved to the copy button",
       [](AccessibleSnapshot& s) { s.nodes[1].states.focused = true; },
       {{EVENT_OBJECT_STATECHANGE, 2}, {EVENT_OBJECT_FOCUS, 2}}},
      {"a node came",
       [](AccessibleSnapshot& s) {
         // Inserting at the front moves the field from id 1 to 2 and shifts the others likewise,
         // yet one reorder on the window is expected, with no events for the shifted nodes.
         s.nodes.insert(s.nodes.begin(), node("rate", AccessibleRole::label, "31.5"));
       },
       {{EVENT_OBJECT_REORDER, CHILDID_SELF}}},
      {"a node moved and the window was renamed",
       [](AccessibleSnapshot& s) {
         s.nodes[1].rect.y = 40;
         s.window.title = "other";
       },
       {{EVENT_OBJECT_NAMECHANGE, CHILDID_SELF}, {EVENT_OBJECT_LOCATIONCHANGE, 2}}},
      {"the window lost the desktop's focus",
       [](AccessibleSnapshot& s) { s.window.active = false; },
       {{EVENT_OBJECT_STATECHANGE, CHILDID_SELF}}},
  };
  for (const Case& c : cases) {
    // Each case changes its own new snapshot, so no change carries over into the next case.
    AccessibleSnapshot after = loaded();
    c.change(after);
    EXPECT_EQ(ui::msaa_events(loaded(), after), c.events) << c.what;
  }
}

TEST(MsaaEvents, TheWindowBecomingActiveFocusesItsFocusedNodeOrItself) {
  AccessibleSnapshot inactive = loaded();
  inactive.window.active = false;
  EXPECT_EQ(ui::msaa_events(inactive, loaded()),
            (std::vector<MsaaEvent>{{EVENT_OBJECT_STATECHANGE, CHILDID_SELF},
                                    {EVENT_OBJECT_FOCUS, CHILDID_SELF}}));
  AccessibleSnapshot focused = loaded();
  // The node is focused both before and after, so only the window's activation differs. The focus
  // event must therefore come from the activation, and goes to child 1 instead of the window.
  focused.nodes[0].states.focused = true;
  inactive.nodes[0].states.focused = true;
  EXPECT_EQ(
      ui::msaa_events(inactive, focused),
      (std::vector<MsaaEvent>{{EVENT_OBJECT_STATECHANGE, CHILDID_SELF}, {EVENT_OBJECT_FOCUS, 1}}));
}

TEST(MsaaMapping, RolesAndStatesOfTheWidgets) {
  const AccessibleSnapshot s = loaded();
  EXPECT_EQ(ui::msaa_role(s.nodes[0].role), ROLE_SYSTEM_TEXT);
  EXPECT_EQ(ui::msaa_role(s.nodes[1].role), ROLE_SYSTEM_PUSHBUTTON);
  EXPECT_EQ(ui::msaa_role(s.nodes[2].role), ROLE_SYSTEM_STATUSBAR);
  EXPECT_EQ(ui::msaa_role(AccessibleRole::heading), ROLE_SYSTEM_STATICTEXT);
  EXPECT_EQ(ui::msaa_state(s.nodes[0]), STATE_SYSTEM_FOCUSABLE);
  AccessibleNode disabled = s.nodes[1];
  disabled.states.enabled = false;
  EXPECT_EQ(ui::msaa_state(disabled), STATE_SYSTEM_UNAVAILABLE | STATE_SYSTEM_FOCUSABLE);
  EXPECT_EQ(ui::msaa_state(s.nodes[2]), STATE_SYSTEM_READONLY);
  // No node in this active window has focus, so the window itself reports it.
  EXPECT_EQ(ui::msaa_window_state(s), STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_FOCUSED);
  EXPECT_EQ(ui::msaa_child_id(s, "status"), 3);
  // An unknown id yields CHILDID_SELF, which is 0 and so cannot be mistaken for a node, as those
  // count from 1.
  EXPECT_EQ(ui::msaa_child_id(s, "gone"), CHILDID_SELF);
}

}  // namespace
