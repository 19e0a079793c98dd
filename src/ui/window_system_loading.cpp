#include "ui/window_system_loading.h"

#if defined(__linux__)
#include <chrono>
#include <thread>

#include <dlfcn.h>
#endif

namespace ui {

#if defined(__linux__)

void wait_for_window_system_libraries() {
  using namespace std::chrono_literals;
  // GLFW's X11 start loads the X extensions' libraries in a row, a few milliseconds in, and
  // then spends its longer part (the display's input method) loading nothing. libX11-xcb is
  // the last of them that no other one brings along; the one after it is already loaded and
  // takes its turn within microseconds, which the extra millisecond leaves it.
  constexpr auto LIMIT = 50ms;
  constexpr auto POLL = 250us;
  const auto end = std::chrono::steady_clock::now() + LIMIT;
  while (std::chrono::steady_clock::now() < end) {
    if (void* loaded = dlopen("libX11-xcb.so.1", RTLD_NOW | RTLD_NOLOAD)) {
      dlclose(loaded);  // the look took a reference
      std::this_thread::sleep_for(1ms);
      return;
    }
    std::this_thread::sleep_for(POLL);
  }
}

#else

void wait_for_window_system_libraries() {}

#endif

}  // namespace ui
