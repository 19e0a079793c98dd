#pragma once
// Rasterizing the toolkit's font atlas with FreeType, with one face per font file for the whole
// build: the toolkit's own FreeType builder opens a face for every font of every size, and a
// face of a large CJK collection costs a millisecond and a megabyte to open. Glyphs are placed,
// drawn and measured as that builder does it (hinting, synthetic bold, metrics rounding).
// Internal to the layer: nothing outside src/ui includes this header.

#include <map>
#include <span>
#include <utility>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <imgui.h>

namespace ui {

// FreeType faces of font files, each opened on first use and closed with the FontFaces.
class FontFaces {
 public:
  FontFaces();
  ~FontFaces();
  FontFaces(const FontFaces&) = delete;
  FontFaces& operator=(const FontFaces&) = delete;

  // Face `index` of `bytes` with its Unicode character map selected; null when FreeType cannot
  // open it, it has no glyphs or no Unicode map. The bytes must outlive the FontFaces.
  FT_Face face(std::span<const unsigned char> bytes, int index);

 private:
  FT_Library library_ = nullptr;
  std::map<std::pair<const unsigned char*, int>, FT_Face> faces_;
};

// Builds `atlas` from its fonts' configurations (font bytes, face, pixel size, ranges, merge
// mode, the FreeType builder's bold flag) with the faces of `faces`, like ImFontAtlas::Build.
// False, the atlas left unbuilt, when a font cannot be opened.
bool rasterize_atlas(ImFontAtlas& atlas, FontFaces& faces);

}  // namespace ui
