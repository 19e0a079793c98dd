#pragma once
// The toolkit's font set: named font files (bytes and face index) and, per family, the
// ordered list of font names to take glyphs from. When a character is drawn, the first font of
// the family's list that has a glyph for it is used.

#include <map>
#include <span>
#include <string>
#include <vector>

namespace ui {

enum class Family { proportional, monospace };

struct FontData {
  std::vector<unsigned char> owned{};        // bytes read from a file (moved in, never copied)
  std::span<const unsigned char> builtin{};  // bytes compiled into the program
  int face_index = 0;                        // which face of a collection file

  std::span<const unsigned char> bytes() const {
    return owned.empty() ? builtin : std::span<const unsigned char>(owned);
  }
};

struct FontSet {
  std::map<std::string, FontData> font_data{};
  std::map<Family, std::vector<std::string>> families{};
  // UTF-8 text whose characters must be drawable, beyond printable ASCII, U+FFFD, "…" and "→"
  // which are always rasterized. The font atlas holds only these characters.
  std::string glyphs{};
};

// True when FreeType opens face `face_index` of `bytes` as a font with glyphs. The toolkit's
// atlas builder fails the whole atlas on one font it cannot open, so nothing unusable goes in.
bool is_usable_font(std::span<const unsigned char> bytes, int face_index);

// The built-in set: an embedded proportional font ("sans") and an embedded monospace font
// ("mono"), each the only entry of its family.
FontSet default_font_set();

}  // namespace ui
