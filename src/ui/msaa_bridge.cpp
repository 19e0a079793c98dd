// The accessibility bridge on Windows: the GLFW window's own procedure serves MSAA.
#include "ui/accessibility_bridge.h"

#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include "ui/msaa_server.h"

namespace ui {

std::shared_ptr<AccessibilityExchange> start_window_accessibility(
    GLFWwindow* window, const std::function<void()>& wake_gui) {
  HWND hwnd = glfwGetWin32Window(window);
  return hwnd != nullptr ? serve_msaa(hwnd, wake_gui) : nullptr;
}

}  // namespace ui
