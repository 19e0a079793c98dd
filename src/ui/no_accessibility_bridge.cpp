// Platforms with no bridge of their own thread: the window runs without one, or (Windows)
// serves assistive technology itself from start_window_accessibility.
#include "ui/accessibility_bridge.h"

namespace ui {

std::shared_ptr<AccessibilityExchange> start_accessibility_bridge(std::string_view,
                                                                  std::function<void()>) {
  return nullptr;
}

}  // namespace ui
