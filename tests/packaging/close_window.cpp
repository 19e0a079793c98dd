// close_window WINDOW_ID: asks the X client that owns the window to close it, the way a window
// manager's close button does (a WM_DELETE_WINDOW client message), so the program takes its
// normal way out and its exit status can be checked. Exits 1 when the display cannot be
// opened or the window does not take part in that protocol.

#include <charconv>
#include <cstdio>
#include <cstring>

#include <X11/Xlib.h>

namespace {

bool takes_delete_requests(Display* display, Window window, Atom delete_window) {
  Atom* protocols = nullptr;
  int count = 0;
  if (XGetWMProtocols(display, window, &protocols, &count) == 0) return false;
  bool found = false;
  for (int i = 0; i < count; ++i) found = found || protocols[i] == delete_window;
  XFree(protocols);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long id = 0;
  if (argc != 2 || std::from_chars(argv[1], argv[1] + std::strlen(argv[1]), id).ec != std::errc{}) {
    std::fprintf(stderr, "usage: close_window WINDOW_ID (decimal, as xdotool prints it)\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "close_window: cannot open the display\n");
    return 1;
  }
  const auto window = static_cast<Window>(id);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  if (!takes_delete_requests(display, window, delete_window)) {
    std::fprintf(stderr, "close_window: window %lu does not accept WM_DELETE_WINDOW\n", id);
    XCloseDisplay(display);
    return 1;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(delete_window);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
