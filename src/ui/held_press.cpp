#include "ui/held_press.h"

#include <GLFW/glfw3.h>

#if defined(__linux__)
#include <dlfcn.h>

#include <X11/Xlib.h>
#endif

namespace ui {

#if defined(__linux__)

namespace {

struct QueuedPress {
  ::Window window;
  bool found = false;
};

// Looks at each event Xlib has queued and takes none of them.
Bool note_press(Display*, XEvent* event, XPointer arg) {
  auto& queued = *reinterpret_cast<QueuedPress*>(arg);
  if (event->type == ButtonPress && event->xbutton.window == queued.window &&
      event->xbutton.button <= Button3)
    queued.found = true;
  return False;
}

}  // namespace

bool press_held_back(GLFWwindow* window) {
  // Looked up, not linked: a GLFW built for Wayland alone has no X11 functions.
  using GetDisplay = Display* (*)();
  using GetWindow = ::Window (*)(GLFWwindow*);
  static const auto get_display =
      reinterpret_cast<GetDisplay>(dlsym(RTLD_DEFAULT, "glfwGetX11Display"));
  static const auto get_window =
      reinterpret_cast<GetWindow>(dlsym(RTLD_DEFAULT, "glfwGetX11Window"));
  if (get_display == nullptr || get_window == nullptr) return false;
  Display* display = get_display();
  const ::Window own = get_window(window);
  if (display == nullptr || own == 0) return false;

  ::Window root = 0, child = 0;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned int state = 0;
  if (XQueryPointer(display, own, &root, &child, &root_x, &root_y, &x, &y, &state) == False)
    return false;  // the pointer is on another screen
  int width = 0, height = 0;
  glfwGetWindowSize(window, &width, &height);
  if (x < 0 || y < 0 || x >= width || y >= height) return false;

  // X's buttons 1, 2 and 3 are GLFW's left, middle and right.
  constexpr struct {
    unsigned int mask;
    int button;
  } BUTTONS[] = {{Button1Mask, GLFW_MOUSE_BUTTON_LEFT},
                 {Button2Mask, GLFW_MOUSE_BUTTON_MIDDLE},
                 {Button3Mask, GLFW_MOUSE_BUTTON_RIGHT}};
  for (const auto& b : BUTTONS) {
    if ((state & b.mask) != 0 && glfwGetMouseButton(window, b.button) == GLFW_RELEASE) return true;
  }
  // Passed on just now, after the keys that are being handled arrived: the press and its
  // release are already queued behind them (the reply above came after them).
  QueuedPress queued{own};
  XEvent unused;
  XCheckIfEvent(display, &unused, note_press, reinterpret_cast<XPointer>(&queued));
  return queued.found;
}

#else

bool press_held_back(GLFWwindow*) { return false; }

#endif

}  // namespace ui
