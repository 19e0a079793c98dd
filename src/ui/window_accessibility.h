#pragma once
// What a window serves to assistive technology on Windows, shared by its MSAA object and its UI
// Automation providers: the snapshot applied last and where the clients' actions go. It lives
// on the window's thread; clients in other processes reach it through COM's message dispatch.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <windows.h>

#include "ui/accessibility_exchange.h"

namespace ui {

class UiaFragment;

struct Server {
  HWND hwnd = nullptr;
  bool attached = false;  // false once the window is being destroyed
  AccessibleSnapshot current{};
  std::weak_ptr<AccessibilityExchange> exchange{};
  // One UI Automation provider per node id handed out, with the number its runtime id carries;
  // dropped when the id leaves the snapshot.
  struct Fragment {
    UiaFragment* provider = nullptr;
    int number = 0;
  };
  std::map<std::string, Fragment, std::less<>> fragments{};
  int next_number = 1;
  IUnknown* root = nullptr;  // the window's fragment root, once a client asked for it
  std::weak_ptr<Server> self{};

  // Applies the newest snapshot handed over, raising the events of what changed.
  void apply();
  // Queues `action` for the next frame; false when the window is gone.
  bool push(AccessAction action);
};

std::wstring wide(std::string_view text);
std::string narrow(const wchar_t* text);

// Points of the content area of `window` to desktop pixels.
RECT desktop_rect(const AccessibleWindow& window, const Rect& rect);

}  // namespace ui
