#pragma once
// Installs a CJK system font into the toolkit's font set, once, on the first frame. The font is
// the first of a fixed list of files that can be read; on Linux, where none of them exists,
// the Traditional Chinese face of a Noto CJK collection where distributions install it, and
// failing that the font fontconfig names for Traditional Chinese. A file FreeType cannot open
// as a font face is not installed: the default set stays in force.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ui/font_set.h"
#include "ui/ui.h"

namespace app {

inline constexpr std::array<std::string_view, 6> CJK_FONT_PATHS{
    // Windows: Traditional Chinese faces first, then Simplified ones.
    R"(C:\Windows\Fonts\msjh.ttc)",
    R"(C:\Windows\Fonts\msjhl.ttc)",
    R"(C:\Windows\Fonts\msyh.ttc)",
    R"(C:\Windows\Fonts\simhei.ttf)",
    // macOS
    "/System/Library/Fonts/PingFang.ttc",
    "/System/Library/Fonts/Hiragino Sans GB.ttc",
};

// Where Linux distributions install the Noto Sans CJK collection (Debian and Ubuntu, Arch,
// Fedora), tried in this order after CJK_FONT_PATHS. Of such a file the face NOTO_TC_FAMILY
// is used; a file without it is passed over.
inline constexpr std::array<std::string_view, 3> NOTO_CJK_FONT_PATHS{
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc",
};
inline constexpr std::string_view NOTO_TC_FAMILY = "Noto Sans CJK TC";
// Where those collections have it (after the Japanese, Korean and Simplified Chinese faces):
// looked at first.
inline constexpr int NOTO_TC_FACE = 3;

// The whole content of the first of `paths` that can be read (an empty file counts), face 0;
// none when every read fails (missing, unreadable, a directory, an I/O error). The file is
// mapped, not copied.
std::optional<ui::FontData> read_first_font_file(std::span<const std::string_view> paths);

// The first candidate of CJK_FONT_PATHS that can be read; when none can, the NOTO_TC_FAMILY
// face of the first of NOTO_CJK_FONT_PATHS that has one; failing that, the file and face that
// fontconfig matches for lang zh-tw (on systems with fontconfig), or none.
std::optional<ui::FontData> find_cjk_font_file();

// `set` with `font` registered as "cjk", first in the proportional family and last in the
// monospace family. The bytes are moved into the set.
ui::FontSet with_cjk_font(ui::FontSet set, ui::FontData font);

// The default font set with `found` added when ui::is_usable_font accepts it (unchanged
// otherwise: an unusable first candidate is not replaced by a later one).
ui::FontSet cjk_font_set(std::optional<ui::FontData> found);
// The same with find_cjk_font_file().
ui::FontSet cjk_font_set();

// Replaces the context's font set with cjk_font_set().
void install_cjk_fonts(ui::Context& ctx);

}  // namespace app
