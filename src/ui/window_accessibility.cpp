/*
 * Moves a window's accessible content from the exchange to its clients, and their actions back.
 * Applying a snapshot replaces the current one, then raises MSAA events followed by UI Automation
 * events from the difference. The remaining functions convert text between UTF-8 and UTF-16 and
 * points to desktop pixels.
 */
#include "ui/window_accessibility.h"

#include <cmath>
#include <utility>

#include <oleacc.h>

#include "ui/msaa_mapping.h"
#include "ui/uia_provider.h"

namespace ui {

void Server::apply() {
  const std::shared_ptr<AccessibilityExchange> ex = exchange.lock();
  if (ex == nullptr) return;
  std::optional<AccessibleSnapshot> next = ex->take_snapshot();
  if (!next) return;
  // The swap comes before the events because uia_raise_events compares `before` with `current`; a
  // detached window still takes the snapshot but raises nothing.
  const AccessibleSnapshot before = std::exchange(current, std::move(*next));
  if (!attached) return;
  for (const MsaaEvent& e : msaa_events(before, current))
    NotifyWinEvent(e.event, hwnd, OBJID_CLIENT, e.child);
  uia_raise_events(*this, before);
}

bool Server::push(AccessAction action) {
  const std::shared_ptr<AccessibilityExchange> ex = exchange.lock();
  if (ex == nullptr || !attached) return false;
  ex->push_action(std::move(action));
  return true;
}

std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  // The explicit input length leaves the terminator out of `size`, unlike the -1 in narrow().
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string narrow(const wchar_t* text) {
  if (text == nullptr || *text == L'\0') return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(size) - 1);  // the terminator
  return out;
}

RECT desktop_rect(const AccessibleWindow& window, const Rect& rect) {
  const float s = window.pixels_per_point;
  const auto px = [](float v) { return static_cast<LONG>(std::lround(v)); };
  const LONG left = px(window.origin.x + rect.x * s), top = px(window.origin.y + rect.y * s);
  // The size is rounded apart from the position, so moving never changes it: at scale 1.5, width
  // 21 gives 32 pixels anywhere.
  return {left, top, left + px(rect.width * s), top + px(rect.height * s)};
}

}  // namespace ui
