#pragma once
// The bridge between the window and the desktop's assistive technology (AT-SPI through ATK on
// Linux): started once by the window shell, it runs on a thread of its own for the rest of the
// process (nothing waits for it: the process ends with it) and meets the GUI thread only in
// the returned exchange.

#include <functional>
#include <memory>
#include <string_view>

#include "ui/accessibility_exchange.h"

struct GLFWwindow;

namespace ui {

// The start-up rule, from the environment's NO_AT_BRIDGE and DBUS_SESSION_BUS_ADDRESS (null when
// unset): off when NO_AT_BRIDGE is "1" or there is no session bus to find assistive technology
// on, else on.
bool accessibility_wanted(const char* no_at_bridge, const char* session_bus_address);

// Starts the bridge when the start-up rule says so and this platform has one: it joins the
// accessibility bus once that exists (at once, or whenever it appears later) and the first
// snapshot is in, and never starts any service itself. Null when off; prints nothing either
// way. `wake_gui` runs, from the bridge's thread, when an action was queued.
std::shared_ptr<AccessibilityExchange> start_accessibility_bridge(std::string_view app_name,
                                                                  std::function<void()> wake_gui);

// Where assistive technology asks the window itself for what it shows (Windows: WM_GETOBJECT,
// answered through MSAA), the bridge starts with the window and serves it on the GUI thread
// until the window ends. Null where the platform has no such bridge (start_accessibility_bridge
// is the one there).
std::shared_ptr<AccessibilityExchange> start_window_accessibility(
    GLFWwindow* window, const std::function<void()>& wake_gui);

}  // namespace ui
