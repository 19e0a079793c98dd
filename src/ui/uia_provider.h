#pragma once
// The window's content through UI Automation: the window answers WM_GETOBJECT for
// UiaRootObjectId with a fragment root (the window: its title, ControlType Window) whose
// children are one fragment per snapshot node, kept per node id. Buttons offer the Invoke
// pattern and fields the Value pattern; both queue actions like MSAA's. Events come from the
// difference between the snapshots applied.

#include <windows.h>

#include "ui/window_accessibility.h"

namespace ui {

// WM_GETOBJECT's object id for UI Automation (UiaRootObjectId).
constexpr LONG UIA_ROOT_OBJECT_ID = -25;

// The answer to WM_GETOBJECT(UiaRootObjectId) for `server`'s window.
LRESULT uia_answer(const std::shared_ptr<Server>& server, WPARAM wparam, LPARAM lparam);

// The window's message that runs a provider's call on its thread (made by another thread's
// SendMessage), and what the window answers it with.
UINT uia_call_message();
LRESULT uia_run_call(LPARAM call);

// Raises the UI Automation events of what changed from `before` to `server.current`, and drops
// the providers of nodes that left.
void uia_raise_events(Server& server, const AccessibleSnapshot& before);

// The window is being destroyed: every provider answers "not available" from here on.
void uia_detach(Server& server);

}  // namespace ui
