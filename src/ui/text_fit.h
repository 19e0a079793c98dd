#pragma once
// Fitting one line of text into the space a label has, from the widths the font gives: the
// size to draw at, and which characters are drawn where. Internal to the ui layer.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>

#include "ui/ui.h"

namespace ui {

// The largest whole size from `size` down to `min_size` at which the text fits in `room`
// (`width_at(s)`: the text's width at size s); `min_size` when none fits, `size` when
// `min_size` is not below it.
float fitting_size(float size, float min_size, float room,
                   const std::function<float(float)>& width_at);

// Which characters of a text are drawn and where, relative to the left edge of its space.
struct FittedText {
  std::size_t first = 0, last = 0;  // characters first..last (exclusive) are drawn
  float origin = 0;                 // where the text's start stands (left of 0 when cut)
  std::optional<float> ellipsis;    // where the "…" before a cut start stands
};

// Lays a text out in `width`. `edges` holds each character's left edge from the text's start,
// then the text's width (one more than the characters); `ellipsis_width` is the width of
// "…". Fit::overflow draws it whole, Fit::clip cuts after the last character that ends within
// `width`, Fit::shrink sets it flush right and cuts its start behind a "…" that ends where the
// first drawn character begins.
FittedText fit_text(std::span<const float> edges, float ellipsis_width, float width, Fit fit);

}  // namespace ui
