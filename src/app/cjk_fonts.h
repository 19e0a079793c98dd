#pragma once
// Installs a CJK system font into the toolkit's font set, once, on the first frame.

#include <array>
#include <string_view>

#include "ui/font_set.h"
#include "ui/ui.h"

inline constexpr std::array<std::string_view, 6> CJK_FONT_PATHS{
    "C:\\Windows\\Fonts\\msjh.ttc",
    "C:\\Windows\\Fonts\\msjhl.ttc",
    "C:\\Windows\\Fonts\\msyh.ttc",
    "C:\\Windows\\Fonts\\simhei.ttf",
    "/System/Library/Fonts/PingFang.ttc",
    "/System/Library/Fonts/Hiragino Sans GB.ttc",
};

// The default font set with the first usable CJK font in front of the proportional family
// and behind the monospace one (unchanged when none is found).
ui::FontSet cjk_font_set();

// Replaces the context's font set with cjk_font_set().
void install_cjk_fonts(ui::Context& ctx);
