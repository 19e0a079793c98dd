#include "ui/ime_position.h"

#include <cmath>

#include <imgui.h>

#if defined(_WIN32)
#include <windows.h>
// After windows.h, which it needs.
#include <imm.h>
#endif

namespace ui {
namespace {

#if defined(_WIN32)
// The toolkit calls this at the end of a frame in which the caret moved (its window backend
// keeps the window's handle in the context). ImGui's own hook is compiled for MSVC only.
void place_ime_windows(int x, int y) {
  const auto window = static_cast<HWND>(ImGui::GetIO().ImeWindowHandle);
  if (window == nullptr) return;
  const HIMC context = ImmGetContext(window);
  if (context == nullptr) return;
  // The caret's line is as tall as the font the frame ended with: the text fields' own size.
  const ImePlacement place = ime_placement(x, y, ImGui::GetFontSize());
  COMPOSITIONFORM composition{};
  composition.dwStyle = CFS_FORCE_POSITION;
  composition.ptCurrentPos = {place.x, place.y};
  ImmSetCompositionWindow(context, &composition);
  CANDIDATEFORM candidates{};
  candidates.dwIndex = 0;
  candidates.dwStyle = CFS_CANDIDATEPOS;
  candidates.ptCurrentPos = {place.x, place.candidate_y};
  ImmSetCandidateWindow(context, &candidates);
  ImmReleaseContext(window, context);
}
#endif

}  // namespace

ImePlacement ime_placement(int x, int y, float line_height) {
  return {x, y, y + static_cast<int>(std::lround(line_height))};
}

void install_ime_hook() {
#if defined(_WIN32)
  ImGui::GetIO().ImeSetInputScreenPosFn = place_ime_windows;
#endif
}

}  // namespace ui
