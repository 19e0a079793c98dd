// Platforms without an accessibility bridge yet: the window runs without one.
#include "ui/accessibility_bridge.h"

namespace ui {

std::shared_ptr<AccessibilityExchange> start_accessibility_bridge(std::string_view,
                                                                  std::function<void()>) {
  return nullptr;
}

}  // namespace ui
