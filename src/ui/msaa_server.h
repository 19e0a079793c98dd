#pragma once
// The window's content served to assistive technology on Windows through MSAA: the window's
// procedure answers WM_GETOBJECT for its client area with an IAccessible whose simple elements
// are the nodes of the snapshot applied last (see msaa_mapping.h). Everything runs on the
// window's own thread: snapshots are applied, and WinEvents raised, as the frame publishes
// them; the calls of a client in another process arrive through COM's message dispatch while
// the loop waits for events. What a client asks for (a press, a value, the focus) goes into
// the exchange's queue, so that the next frame applies it as the user's click or typing.

#include <functional>
#include <memory>

#include <windows.h>

#include "ui/accessibility_exchange.h"

namespace ui {

// Serves `hwnd` (subclassing its procedure) until the window is destroyed; the returned
// exchange is where the frames publish and take actions. `wake_gui` runs when an action was
// queued. Null when the window's procedure could not be subclassed.
std::shared_ptr<AccessibilityExchange> serve_msaa(HWND hwnd, std::function<void()> wake_gui);

}  // namespace ui
