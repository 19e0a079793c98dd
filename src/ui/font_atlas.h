#pragma once
// Building the toolkit font atlas from a FontSet: one toolkit font per text style that frames
// ask for, each merging the fonts of the style's family in list order, holding only the
// characters the program can show. The toolkit cannot add fonts during a frame, so a style
// the atlas lacks is drawn with the nearest built font scaled until the next rebuild.
// Internal to the layer: nothing outside src/ui includes this header.

#include <compare>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "ui/font_set.h"

namespace ui {

struct FontStyle {
  float size = 14.0f;  // points
  Family family = Family::proportional;
  bool strong = false;
  // clang-tidy 14 takes the literal 0 inside a defaulted <=> for a null pointer.
  // NOLINTNEXTLINE(modernize-use-nullptr)
  friend auto operator<=>(const FontStyle&, const FontStyle&) = default;
};

class FontAtlas {
 public:
  // Fills `atlas` with `default_style` of `set` at one pixel per point and builds it.
  FontAtlas(ImFontAtlas& atlas, FontSet set, FontStyle default_style);
  FontAtlas(const FontAtlas&) = delete;
  FontAtlas& operator=(const FontAtlas&) = delete;

  // The set to build from at the next rebuild.
  void replace(FontSet set);
  // Pixels per point the frames draw at; a difference from the built one asks for a rebuild
  // while the set can still be built.
  void set_pixels_per_point(float pixels);

  struct Choice {
    ImFont* font = nullptr;
    float scale = 1.0f;  // to apply to the font so that it draws at the style's size
  };
  // The font for `style`; a style not built at the current pixel size is noted for the next
  // rebuild and served by the nearest built font of its family, scaled.
  Choice choose(const FontStyle& style);
  ImFont* default_font() const;

  // True when a rebuild would change the atlas: a replaced set, or (while the set's bytes are
  // still held) a missing style or another pixel size.
  bool rebuild_needed() const;
  // Rebuilds when needed; true when the atlas changed and its texture must be uploaded again.
  bool rebuild_if_needed();

  // The characters of `text` that the built font of `style` (or the nearest one) cannot draw.
  std::u32string missing_glyphs(std::string_view text, const FontStyle& style) const;

 private:
  void build();
  const ImFont* nearest(const FontStyle& style) const;

  ImFontAtlas& atlas_;
  FontSet set_;
  std::optional<FontSet> pending_;
  FontStyle default_style_;
  std::set<FontStyle> wanted_;                        // every style asked for so far
  std::vector<std::pair<FontStyle, ImFont*>> built_;  // sorted by style
  ImVector<ImWchar> ranges_;                          // must outlive each build
  float built_pixels_ = 1.0f;
  float pixels_ = 1.0f;
  bool missing_ = false;
  bool released_ = false;  // the set's file bytes were dropped: it cannot be built again
};

}  // namespace ui
