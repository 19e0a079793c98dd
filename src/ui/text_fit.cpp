/*
 * Pure arithmetic on widths supplied by the caller: one function searches for a size, the other
 * drops characters from one end.
 */
#include "ui/text_fit.h"

#include <algorithm>
#include <cmath>

namespace ui {

float fitting_size(float size, float min_size, float room,
                   const std::function<float(float)>& width_at) {
  const float smallest = std::min(min_size, size);
  if (smallest >= size) return size;
  const float full = width_at(size);
  if (full <= room) return size;
  // Widths grow in proportion to the size: start near the answer, then step down.
  float fitted = std::clamp(std::floor(size * room / full), smallest, size - 1);
  while (fitted > smallest && width_at(fitted) > room) fitted -= 1;
  return fitted;
}

FittedText fit_text(std::span<const float> edges, float ellipsis_width, float width, Fit fit) {
  // Needs at least one edge, even for empty text, or the subtraction wraps.
  const std::size_t n = edges.size() - 1;
  FittedText fitted;
  fitted.last = n;
  if (fit == Fit::clip) {
    while (fitted.last > 0 && edges[fitted.last] > width) --fitted.last;
  } else if (fit == Fit::shrink) {
    while (fitted.first < n && ellipsis_width + edges[n] - edges[fitted.first] > width)
      ++fitted.first;
    // With edges 0, 10, 20, 30, ellipsis width 8 and width 25, first stops at 2, origin is -5 and
    // the ellipsis spans 7 to 15.
    fitted.origin = width - edges[n];
    fitted.ellipsis = fitted.origin + edges[fitted.first] - ellipsis_width;
  }
  return fitted;
}

}  // namespace ui
