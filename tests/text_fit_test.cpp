// Fitting a line of text into its space, from widths alone: the size a shrinking label is
// drawn at, and which characters are drawn where, the "…" included.

#include "ui/text_fit.h"

#include <cmath>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace {

using ui::Fit;
using ui::fit_text;
using ui::FittedText;
using ui::fitting_size;

// A text 7 units wide per point of size, as a run of 14 digits is at a typical font; a
// text relatively wider at every smaller size, as hinting can make it.
float linear(float size) { return 7 * size; }
float uneven(float size) { return size < 15 ? 7 * size + 20 : 7 * size; }

TEST(FittingSize, TheLargestWholeSizeThatFitsDownToTheSmallest) {
  struct Case {
    const char* name;
    float size, min_size, room;
    float (*width_at)(float);
    float expected;
  };
  const Case cases[] = {
      {"fits at full size", 15, 9, 105, linear, 15},
      {"no smallest size: down to what fits", 15, 0, 10, linear, 1},
      {"smallest not below the size", 15, 15, 10, linear, 15},
      {"smallest above the size", 15, 20, 10, linear, 15},
      {"one size down", 15, 9, 104.9f, linear, 14},
      {"a size in between", 15, 9, 80, linear, 11},
      {"exactly at a whole size", 15, 9, 70, linear, 10},
      {"nothing fits: the smallest", 15, 9, 20, linear, 9},
      {"the first guess too wide: steps down", 15, 9, 97, uneven, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float size = fitting_size(c.size, c.min_size, c.room, c.width_at);
    EXPECT_EQ(size, c.expected);
    EXPECT_EQ(size, std::floor(size)) << "a whole size";
  }
}

// Five characters ten units wide each.
const std::vector<float> EDGES{0, 10, 20, 30, 40, 50};
constexpr float DOTS = 8;  // the width of "…"

TEST(FitText, WhatIsDrawnOfAFiveCharacterTextAndWhere) {
  struct Case {
    const char* name;
    Fit fit;
    float width;
    std::size_t first, last;
    float origin;
    std::optional<float> ellipsis;
  };
  const Case cases[] = {
      {"overflow: all, however narrow", Fit::overflow, 20, 0, 5, 0, std::nullopt},
      {"clip: all when it fits", Fit::clip, 50, 0, 5, 0, std::nullopt},
      {"clip: after the last character that ends inside", Fit::clip, 35, 0, 3, 0, std::nullopt},
      {"clip: on a character's end", Fit::clip, 30, 0, 3, 0, std::nullopt},
      {"clip: nothing in less than a character", Fit::clip, 5, 0, 0, 0, std::nullopt},
      // Flush right: the text's start at 35 - 50; "…" (8) + the last two (20) fit in 35.
      {"shrink: start cut behind the …", Fit::shrink, 35, 3, 5, -15, 7},
      {"shrink: one character cut", Fit::shrink, 48, 1, 5, -2, 0},
      {"shrink: only the … fits", Fit::shrink, 8, 5, 5, -42, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FittedText fitted = fit_text(EDGES, c.fit == Fit::shrink ? DOTS : 0, c.width, c.fit);
    EXPECT_EQ(fitted.first, c.first);
    EXPECT_EQ(fitted.last, c.last);
    EXPECT_EQ(fitted.origin, c.origin);
    EXPECT_EQ(fitted.ellipsis, c.ellipsis);
    if (fitted.ellipsis) {
      // The "…" stands before the first character drawn, not over it, inside the space.
      EXPECT_EQ(*fitted.ellipsis + DOTS, fitted.origin + EDGES[fitted.first]);
      EXPECT_GE(*fitted.ellipsis, 0);
    }
    EXPECT_LE(fitted.origin + EDGES[fitted.last], c.fit == Fit::overflow ? 50 : c.width);
  }
}

}  // namespace
