#pragma once
// Building the toolkit font atlas from a FontSet: one toolkit font per font style that frames
// ask for, each merging the fonts of the style's family in list order and holding only the
// characters drawn in that style so far. The toolkit cannot add glyphs during a frame, so a
// style or character the atlas lacks is noted and added at the next rebuild, between frames;
// meanwhile the style is drawn with the nearest built font scaled. A rebuild draws only the
// glyphs no earlier build drew. A character that a style cannot draw (no font has it or
// FreeType fails to draw it, or it was typed past the atlas's room) is shown as U+FFFD, which
// the style rasterizes from the first build after it met one ('?' until then).
//
// Room: the program's own texts (labels, buttons, tooltips) always get theirs. Characters
// typed into fields take what is left, up to MAX_STYLE_GLYPHS per style and the renderer's
// texture size; past that they are refused, newest first, and drawn as U+FFFD while the
// fields hold them. Once room has run out, the atlas follows which typed characters each
// frame draws: those no longer drawn give their room to new ones, and a refused character
// that is typed again after the fields let it go is asked for afresh.
// Internal to the layer: nothing outside src/ui includes this header.

#include <bitset>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <imgui.h>

#include "ui/atlas_rasterizer.h"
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
  // Before each frame's drawing.
  void begin_frame();
  // Notes the characters of `text` as drawn in `style`, `typed` when it is a field's content:
  // those not yet asked for are added at the next rebuild.
  void note_text(std::string_view text, const FontStyle& style, bool typed = false);

  // True when a rebuild would change the atlas: a replaced set, a new style or character, or
  // another pixel size.
  bool rebuild_needed() const;
  // Rebuilds when needed; true when the atlas changed and its texture must be uploaded again.
  bool rebuild_if_needed();

  // The characters of `text` that the built font of `style` (or the nearest one) cannot draw.
  std::u32string missing_glyphs(std::string_view text, const FontStyle& style) const;
  // What that font draws for each character of `text`: the character itself, or what stands
  // in for one it lacks.
  std::u32string drawn_as(std::string_view text, const FontStyle& style) const;
  // The pixel size the glyphs of `style` are rasterized at; none while it has no font of its
  // own.
  std::optional<float> rasterized_pixels(const FontStyle& style) const;
  // The atlas texture's width and height in pixels.
  Vec2 texture_size() const;

 private:
  using Bits = std::bitset<0x10000>;
  // Characters below U+10000 that take memory only once there is one: most styles never
  // have typed or refused ones.
  class CharSet {
   public:
    bool test(unsigned c) const { return bits_ && bits_->test(c); }
    bool any() const { return bits_ && bits_->any(); }
    void set(unsigned c) {
      if (!bits_) bits_ = std::make_unique<Bits>();
      bits_->set(c);
    }
    void reset(unsigned c) {
      if (bits_) bits_->reset(c);
    }
    void clear() {
      if (bits_) bits_->reset();
    }
    // Those not in `others` go.
    void keep_only(const Bits& others) {
      if (bits_) *bits_ &= others;
    }
    // All of them, as bits.
    Bits bits() const { return bits_ ? *bits_ : Bits(); }

   private:
    std::unique_ptr<Bits> bits_;
  };
  struct Char {
    ImWchar codepoint = 0;
    bool typed = false;       // only in fields so far
    std::uint64_t order = 0;  // when it was first asked for
  };
  struct StyleGlyphs {
    Bits noted;                // asked for: held, known to be undrawable, or refused
    CharSet typed;             // those of `chars` that are typed
    CharSet refused;           // past the room, drawn as U+FFFD while still drawn
    CharSet crowded;           // those refused although the program's own text
    CharSet seen;              // typed characters drawn in this frame (while tracking)
    std::vector<Char> chars;   // to rasterize, in order of first appearance
    ImVector<ImWchar> ranges;  // must outlive each build
    ImFont* font = nullptr;    // none until built
    bool replaces = false;     // it has met a character it cannot draw: it has U+FFFD
  };

  // Notes that `glyphs` has a character it will not rasterize.
  void refuse(StyleGlyphs& glyphs);

  StyleGlyphs& entry(const FontStyle& style);
  // The characters a trial build leaves out: those asked for from `first_order` on, of those
  // typed or, with `untyped_too`, of all.
  struct Cut {
    std::uint64_t first_order = UINT64_MAX;
    bool untyped_too = false;
    bool leaves_out(const Char& c) const {
      return c.order >= first_order && (c.typed || untyped_too);
    }
  };
  // One build of every style without what `cut` leaves out; false when its texture exceeds
  // the largest size.
  bool build_once(const Cut& cut);
  bool build_once();
  void build();
  // Builds with typed characters given up and then refused, newest first, until it fits.
  void build_within_room();
  // Refuses what `cut` leaves out, for good.
  void refuse_from(const Cut& cut);
  // True when a style has more characters than it may, or the last build did not fit.
  bool over_room(bool built) const;
  // Notes U+FFFD for styles whose built font lacks one of their characters; true if any.
  bool replace_undrawn();
  const ImFont* nearest(const FontStyle& style) const;
  const ImFont* built_font(const FontStyle& style) const;

  ImFontAtlas& atlas_;
  FontSet set_;
  std::optional<FontSet> pending_;
  FontStyle default_style_;
  std::map<FontStyle, StyleGlyphs> styles_;                        // every style asked for so far
  std::pair<const FontStyle, StyleGlyphs>* last_entry_ = nullptr;  // of styles_, the last asked
  // Hashes of texts (with their style) whose characters the atlas held whole when noted.
  std::unordered_set<std::size_t> settled_texts_;
  GlyphCache cache_;
  std::vector<const FontData*> config_fonts_;  // per configuration of the atlas being built
  FontData toolkit_font_;                      // the toolkit's own font, when it is the last resort
  float built_pixels_ = 1.0f;
  float pixels_ = 1.0f;
  int max_texture_ = 4096;
  std::uint64_t asked_ = 0;        // characters asked for so far, for their order
  std::uint64_t built_order_ = 0;  // asked_ at the last build
  bool missing_ = false;
  bool tracking_ = false;    // room ran out once: typed characters are followed per frame
  bool seen_valid_ = false;  // the frame before the next build was followed
};

}  // namespace ui
