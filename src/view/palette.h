#pragma once
// The window's eight fixed opaque colours.

#include "ui/ui.h"

namespace view {

inline constexpr ui::Color PAGE_FILL{245, 246, 250};    // the whole window panel
inline constexpr ui::Color CARD_FILL{255, 255, 255};    // the rates card
inline constexpr ui::Color CARD_STROKE{229, 231, 235};  // the rates card's border
inline constexpr ui::Color INK{31, 41, 55};             // heading, currency name and code
inline constexpr ui::Color MUTED{107, 114, 128};        // subtitle, quiet status, the arrow
inline constexpr ui::Color TEAL{15, 118, 110};          // rate text
inline constexpr ui::Color AMBER{180, 83, 9};           // converted amount
inline constexpr ui::Color RED{185, 28, 28};            // load-failure status

}  // namespace view
