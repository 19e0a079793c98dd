#pragma once
// The toolkit's font set: named fonts (bytes or a file, and a face index) and, per family, the
// ordered list of font names to take glyphs from. When a character is drawn, the first font of
// the family's list that has a glyph for it is used.

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ui {

enum class Family { proportional, monospace };

class FontFile;

// One face of a font: either bytes in memory (compiled into the program, or held by the data
// itself) or a file on disk that FreeType reads from as it needs, never the whole of it.
struct FontData {
  std::span<const unsigned char> bytes{};  // the whole font in memory; empty for a file
  std::shared_ptr<const void> keeper{};    // keeps `bytes` alive; none for bytes compiled in
  std::shared_ptr<const FontFile> file{};  // the font's file, when it is not in memory
  int face_index = 0;                      // which face of a collection file
  bool mapped = false;                     // `bytes` are the program's own read-only pages

  // Bytes held in memory by the font data itself (and its copies).
  static FontData from_bytes(std::vector<unsigned char> bytes, int face_index = 0);
};

// The font file at `path`, opened to be read as needed and kept open as long as the FontData
// or a copy of it lives. None when it cannot be opened or is no regular file (a directory,
// say); an empty file gives a font that no face can be opened from.
std::optional<FontData> open_font_file(const std::string& path, int face_index = 0);

// Gives the pages of `font`'s bytes that the process has read back to the system, when they
// are the program's own read-only pages: they are read in again from the file cache when next
// used. FreeType reads much of a font to open a face, which would otherwise stay resident.
void release_read_pages(const FontData& font);

struct FontSet {
  std::map<std::string, FontData> font_data{};
  std::map<Family, std::vector<std::string>> families{};
};

// True when the atlas can draw from `font`'s face: FreeType opens it, and it has glyphs and a
// Unicode character map.
bool is_usable_font(const FontData& font);

// A face of `font`'s file whose OS/2 table says it is made for the Windows code page
// `code_page` (932 Japanese, 936 Simplified Chinese, 949 Korean, 950 Traditional Chinese) and
// that is_usable_font would accept: in a collection with a face per region, that region's
// face. Face `likely` when it is one (it is looked at first: a CJK face costs milliseconds to
// open), else the first that is; none when no face is, or the code page is none of these.
std::optional<int> face_for_code_page(const FontData& font, int code_page, int likely = 0);

// The built-in set: an embedded proportional font ("sans") and an embedded monospace font
// ("mono"), each the only entry of its family.
FontSet default_font_set();

}  // namespace ui
