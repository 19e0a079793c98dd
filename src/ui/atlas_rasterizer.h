#pragma once
// Rasterizing the toolkit's font atlas with FreeType, with one face per font for the whole
// build and the glyphs of earlier builds kept: the toolkit's own FreeType builder opens a face
// for every font of every size and draws every glyph anew, and a face of a large CJK
// collection costs a millisecond to open, a glyph some 20 µs to draw. Glyphs are placed,
// drawn and measured as that builder does it (hinting, synthetic bold, metrics rounding).
// Internal to the layer: nothing outside src/ui includes this header.

#include <cstddef>
#include <map>
#include <memory>
#include <span>
#include <utility>

#include <imgui.h>

#include "ui/font_face.h"
#include "ui/font_set.h"

namespace ui {

// FreeType faces of fonts, each opened on first use and closed with the FontFaces.
class FontFaces {
 public:
  FontFaces();

  // The face of `font` with its Unicode character map selected; null when FreeType cannot
  // open it, it has no glyphs or no Unicode map. The font's bytes must outlive the FontFaces.
  FT_Face face(const FontData& font);
  // Closes every face (later calls open them afresh).
  void close();

 private:
  FreeTypeLibrary library_;
  std::map<std::pair<const void*, int>, FontFace> faces_;
};

// The glyphs that earlier builds rasterized, by font, size, weight and character. A font must
// stay alive, unchanged, while its glyphs are here.
class GlyphCache {
 public:
  GlyphCache();
  ~GlyphCache();
  GlyphCache(const GlyphCache&) = delete;
  GlyphCache& operator=(const GlyphCache&) = delete;

  // Forgets every glyph (before the fonts they came from go).
  void clear();
  // Forgets the glyphs that the last build did not use.
  void forget_unused();
  // How many glyphs it holds.
  std::size_t size() const;

  struct Glyphs;  // the rasterizer's own
  Glyphs& glyphs() { return *glyphs_; }

 private:
  std::unique_ptr<Glyphs> glyphs_;
};

// Builds `atlas` from its fonts' configurations (pixel size, ranges, merge mode, the FreeType
// builder's bold flag), configuration i drawing from `fonts[i]` with the faces of `faces`,
// like ImFontAtlas::Build; glyphs in `cache` are taken from it instead of FreeType. A glyph
// that FreeType fails to load or draw (its file came up short, say) is left out, so the font
// shows its fallback. The faces are closed once every glyph is drawn. False, the atlas left
// unbuilt, when a font cannot be opened.
bool rasterize_atlas(ImFontAtlas& atlas, std::span<const FontData* const> fonts, FontFaces& faces,
                     GlyphCache& cache);

}  // namespace ui
