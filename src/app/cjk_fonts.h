#pragma once
// Installs a CJK system font into the toolkit's font set, once, on the first frame. The font is
// the first of a fixed list of files that can be read; on Linux, where none of them exists,
// a Noto CJK collection where distributions install it, and failing that the font fontconfig
// names for Traditional Chinese. Of a collection with a face per region, whichever way it was
// found, the Traditional Chinese face is taken. A file FreeType cannot open as a font face is
// not installed: the default set stays in force.

#include <array>
#include <functional>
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
// Fedora), tried in this order after CJK_FONT_PATHS. A file without a Traditional Chinese face
// is passed over.
inline constexpr std::array<std::string_view, 3> NOTO_CJK_FONT_PATHS{
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc",
};
// The Windows code page whose bit a face's OS/2 table sets when it is made for Traditional
// Chinese.
inline constexpr int TRADITIONAL_CHINESE_CODE_PAGE = 950;
// Where the Noto collections have their Traditional Chinese face (after the Japanese, Korean
// and Simplified Chinese faces): looked at first.
inline constexpr int NOTO_TC_FACE = 3;

// The first of `paths` that can be opened (an empty file counts), face 0; none when none can
// (missing, unreadable, a directory).
std::optional<ui::FontData> read_first_font_file(std::span<const std::string_view> paths);

// `font` set to the Traditional Chinese face of its file, face `likely` looked at first, where
// a face says it is one; unchanged otherwise (a file of one region only, or no collection).
// None when the face it ends with cannot be drawn (ui::is_usable_font).
std::optional<ui::FontData> traditional_chinese_face(ui::FontData font, int likely);

// The file and face of the best scalable font that fontconfig knows for Traditional Chinese
// and that covers every fixed text; none without fontconfig or such a font.
// `config_xml` empty: the system's configuration; otherwise a configuration of its own (a
// test's, naming the only font folder to look in).
std::optional<ui::FontData> fontconfig_cjk_font(const std::string& config_xml = {});

// Where find_cjk_font_file looks, in this order: the program's own lists and fontconfig
// unless a test gives others.
struct CjkFontLookup {
  std::span<const std::string_view> fixed_paths = CJK_FONT_PATHS;
  std::span<const std::string_view> noto_paths = NOTO_CJK_FONT_PATHS;
  std::function<std::optional<ui::FontData>()> system_match = [] { return fontconfig_cjk_font(); };
};

// The first of `lookup.fixed_paths` that can be read; when none can, the first of
// `lookup.noto_paths` that has a Traditional Chinese face; failing that, what
// `lookup.system_match` gives (fontconfig's match for lang zh-tw), or none. Each in its
// Traditional Chinese face where its file has one, and only when that face can be drawn (an
// unusable first candidate is not replaced by a later one).
std::optional<ui::FontData> find_cjk_font_file(const CjkFontLookup& lookup = {});

// `set` with `font` registered as "cjk", first in the proportional family and last in the
// monospace family. The bytes are moved into the set.
ui::FontSet with_cjk_font(ui::FontSet set, ui::FontData font);

// The default font set with `found` added when ui::is_usable_font accepts it (unchanged
// otherwise: an unusable first candidate is not replaced by a later one).
ui::FontSet cjk_font_set(std::optional<ui::FontData> found);
// The same with find_cjk_font_file(), whose font is not opened a second time to be checked.
ui::FontSet cjk_font_set();

// Replaces the context's font set with cjk_font_set().
void install_cjk_fonts(ui::Context& ctx);

}  // namespace app
