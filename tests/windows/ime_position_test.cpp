// The input method's windows follow the field being edited: real toolkit frames with the hook
// installed, a Windows window for the input method context, and the positions read back from
// the input method. What the input method then draws is Windows' own and is not looked at.
// Wine gives a window an input method context only on a display: the Wine end-to-end test
// runs this in its X server.

#include <windows.h>
// After windows.h, which it needs.
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imm.h>

#include "ui/headless.h"

namespace {

using namespace ui;

constexpr FrameStyle PAGE{.fill = {245, 246, 250}, .inner = {18, 18, 18, 18}};

struct TwoFields {
  std::string first = "100", second = "200";
  void operator()(Context& ctx) {
    ctx.panel(PAGE, [&] {
      ctx.text_field("first", first, "first", {120, 28});
      ctx.space(40);
      ctx.text_field("second", second, "second", {120, 28});
    });
  }
};

Rect field_rect(const Headless& h, const std::string& text) {
  const WidgetRecord* field = h.find(text);
  return field != nullptr ? field->rect : Rect{};
}

TEST(ImeHook, TheInputMethodOpensAtTheFieldBeingEdited) {
  HWND window = CreateWindowExW(0, L"STATIC", L"ime", WS_OVERLAPPEDWINDOW, 0, 0, 620, 360, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  Headless h;
  ImGui::SetCurrentContext(static_cast<ImGuiContext*>(h.toolkit().native_context()));
  ImGui::GetIO().ImeWindowHandle = window;  // as the window backend names the program's window
  TwoFields screen;
  h.settle(std::ref(screen));

  for (const char* text : {"200", "100"}) {
    SCOPED_TRACE(std::string("editing the field holding ") + text);
    const Rect field = field_rect(h, text);
    ASSERT_GT(field.width, 0);
    h.click(field.centre(), std::ref(screen));
    h.settle(std::ref(screen));
    const HIMC context = ImmGetContext(window);
    ASSERT_NE(context, nullptr);
    COMPOSITIONFORM composition{};
    ASSERT_TRUE(ImmGetCompositionWindow(context, &composition));
    CANDIDATEFORM candidates{};
    ASSERT_TRUE(ImmGetCandidateWindow(context, 0, &candidates));
    ImmReleaseContext(window, context);
    // At the caret inside the field (one unit per point here), the candidates below its line.
    EXPECT_EQ(composition.dwStyle, static_cast<DWORD>(CFS_FORCE_POSITION));
    EXPECT_GE(composition.ptCurrentPos.x, field.x);
    EXPECT_LE(composition.ptCurrentPos.x, field.x + field.width);
    EXPECT_GE(composition.ptCurrentPos.y, field.y);
    EXPECT_LT(composition.ptCurrentPos.y, field.y + field.height / 2);
    EXPECT_EQ(candidates.dwStyle, static_cast<DWORD>(CFS_CANDIDATEPOS));
    EXPECT_EQ(candidates.ptCurrentPos.x, composition.ptCurrentPos.x);
    EXPECT_GT(candidates.ptCurrentPos.y, field.y + field.height / 2);
    EXPECT_LE(candidates.ptCurrentPos.y, field.y + field.height);
  }
  DestroyWindow(window);
}

}  // namespace
