#pragma once
// The toolkit's font set: named font files (bytes and face index) and, per family, the
// ordered list of font names to take glyphs from. When a character is drawn, the first font of
// the family's list that has a glyph for it is used.

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

enum class Family { proportional, monospace };

struct FontData {
  std::span<const unsigned char> bytes{};  // the whole font file
  std::shared_ptr<const void> keeper{};    // keeps `bytes` alive; none for bytes compiled in
  int face_index = 0;                      // which face of a collection file
  bool mapped = false;                     // `bytes` are file pages mapped read-only

  // Bytes held in memory by the font data itself (and its copies).
  static FontData from_bytes(std::vector<unsigned char> bytes, int face_index = 0);
};

// The whole file at `path`, mapped read-only and kept mapped as long as the FontData or a copy
// of it lives: the file's pages come from the system's file cache as they are read, with no
// copy on the heap. Where the file cannot be mapped it is read into memory instead. None when
// it cannot be opened, is no regular file (a directory, say) or cannot be read; an empty file
// gives empty bytes.
std::optional<FontData> map_font_file(const std::string& path, int face_index = 0);

// Gives the pages of `font`'s file that the process has read back to the system, when it is
// mapped: the file stays mapped and its pages are read in again from the system's file cache
// when next used. FreeType reads megabytes of a large collection to open one face (it checks
// each character map whole), which would otherwise stay resident for nothing.
void release_read_pages(const FontData& font);

struct FontSet {
  std::map<std::string, FontData> font_data{};
  std::map<Family, std::vector<std::string>> families{};
};

// True when the atlas can draw from face `face_index` of `bytes`: FreeType opens it, and it
// has glyphs and a Unicode character map.
bool is_usable_font(std::span<const unsigned char> bytes, int face_index);

// The index of the face of the font file `bytes` whose family name is `family`, or none.
// Face `likely` is looked at first, then the others in order: each face costs FreeType a
// fraction of a millisecond to open in a large collection.
std::optional<int> face_of_family(std::span<const unsigned char> bytes, std::string_view family,
                                  int likely = 0);

// The built-in set: an embedded proportional font ("sans") and an embedded monospace font
// ("mono"), each the only entry of its family.
FontSet default_font_set();

}  // namespace ui
