#pragma once
// Building the toolkit font atlas from a FontSet: one toolkit font per font style that frames
// ask for, each merging the fonts of the style's family in list order and holding only the
// characters drawn in that style so far. The toolkit cannot add glyphs during a frame, so a
// style or character the atlas lacks is noted and added at the next rebuild, between frames;
// meanwhile the style is drawn with the nearest built font scaled. A character that a style
// cannot draw (no font has it, or it is past the style's cap) is shown as U+FFFD, which the
// style rasterizes from the first build after it met one ('?' until then).
// Internal to the layer: nothing outside src/ui includes this header.

#include <bitset>
#include <compare>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "ui/font_set.h"
#include "ui/toolkit.h"

namespace ui {

struct FontStyle {
  float size = 14.0f;  // points
  Family family = Family::proportional;
  bool strong = false;
  // clang-tidy 14 takes the literal 0 inside a defaulted <=> for a null pointer.
  // NOLINTNEXTLINE(modernize-use-nullptr)
  friend auto operator<=>(const FontStyle&, const FontStyle&) = default;
};

// The font a label of `style` is drawn in at `size` points.
inline FontStyle font_style(const LabelStyle& style, float size) {
  return {size, style.monospace ? Family::monospace : Family::proportional, style.strong};
}

class FontAtlas {
 public:
  // Fills `atlas` with `default_style` of `set` at one pixel per point and builds it.
  FontAtlas(ImFontAtlas& atlas, FontSet set, FontStyle default_style);
  FontAtlas(const FontAtlas&) = delete;
  FontAtlas& operator=(const FontAtlas&) = delete;

  // The set to build from at the next rebuild.
  void replace(FontSet set);
  // Pixels per point the frames draw at; a difference from the built one asks for a rebuild.
  void set_pixels_per_point(float pixels);
  // The renderer's largest texture side: a rebuild whose texture would exceed it drops the
  // characters added last (they are drawn as the fallback character) until it fits. A built
  // texture already beyond it asks for a rebuild.
  void set_max_texture_size(int pixels);

  struct Choice {
    ImFont* font = nullptr;
    float scale = 1.0f;  // to apply to the font so that it draws at the style's size
  };
  // The font for `style`; a style not built at the current pixel size is noted for the next
  // rebuild and served by the nearest built font of its family, scaled.
  Choice choose(const FontStyle& style);
  ImFont* default_font() const;
  // Notes the characters of `text` as drawn in `style`: those not yet asked for are added at
  // the next rebuild.
  void note_text(std::string_view text, const FontStyle& style);

  // True when a rebuild would change the atlas: a replaced set, a new style or character, or
  // another pixel size.
  bool rebuild_needed() const;
  // Rebuilds when needed; true when the atlas changed and its texture must be uploaded again.
  bool rebuild_if_needed();

  // The characters of `text` that the built font of `style` (or the nearest one) cannot draw.
  std::u32string missing_glyphs(std::string_view text, const FontStyle& style) const;
  // The pixel size the glyphs of `style` are rasterized at; none while it has no font of its
  // own.
  std::optional<float> rasterized_pixels(const FontStyle& style) const;
  // The atlas texture's width and height in pixels.
  Vec2 texture_size() const;

 private:
  struct StyleGlyphs {
    std::bitset<0x10000> noted;  // every character asked for, rasterized or refused
    std::vector<ImWchar> chars;  // those to rasterize, in order of first appearance
    ImVector<ImWchar> ranges;    // must outlive each build
    ImFont* font = nullptr;      // none until built
    bool replaces = false;       // it has met a character it cannot draw: it has U+FFFD
  };

  // Notes that `glyphs` has a character it will not rasterize.
  void refuse(StyleGlyphs& glyphs);

  StyleGlyphs& entry(const FontStyle& style);
  // One build of every style; false when its texture exceeds the largest size.
  bool build_once();
  void build();
  const ImFont* nearest(const FontStyle& style) const;
  const ImFont* built_font(const FontStyle& style) const;

  ImFontAtlas& atlas_;
  FontSet set_;
  std::optional<FontSet> pending_;
  FontStyle default_style_;
  std::map<FontStyle, StyleGlyphs> styles_;  // every style asked for so far
  float built_pixels_ = 1.0f;
  float pixels_ = 1.0f;
  int max_texture_ = 4096;
  bool missing_ = false;
};

}  // namespace ui
