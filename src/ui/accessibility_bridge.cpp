#include "ui/accessibility_bridge.h"

#include <string_view>

namespace ui {

bool accessibility_wanted(const char* no_at_bridge, const char* session_bus_address) {
  // The desktop's own switch (GTK honours it too), and the bus assistive technology is
  // announced on; without one, looking for it would start a bus of our own (autolaunch).
  if (no_at_bridge != nullptr && std::string_view(no_at_bridge) == "1") return false;
  return session_bus_address != nullptr && *session_bus_address != '\0';
}

#if !defined(_WIN32)
std::shared_ptr<AccessibilityExchange> start_window_accessibility(GLFWwindow*,
                                                                  const std::function<void()>&) {
  return nullptr;
}
#endif

}  // namespace ui
