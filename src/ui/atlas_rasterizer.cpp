#include "ui/atlas_rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

#include FT_SYNTHESIS_H

#include <imgui_freetype.h>
#include <imgui_internal.h>

namespace ui {
namespace {

// Whole pixels from FreeType's 26.6 fixed point, rounded up as the toolkit's builder rounds.
float ceil_pixels(FT_Pos value) {
  const FT_Pos pixels = ((value + 63) & -64) / 64;
  return static_cast<float>(pixels);
}

struct Box {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
};

// A rasterized glyph as the cache keeps it.
struct Bitmap {
  int width = 0;
  int height = 0;
  int left = 0;  // from the pen to the bitmap's left edge
  int top = 0;   // from the baseline up to the bitmap's top edge
  float advance = 0;
  std::vector<unsigned char> coverage;  // row by row, `width` bytes each
};

// A glyph of this build.
struct Glyph {
  ImWchar codepoint = 0;
  const Bitmap* bitmap = nullptr;  // in the cache, which outlives the build
  Box box;                         // its place in the texture, padding included
};

// One font configuration of the atlas and what it gives its font.
struct Source {
  ImFontConfig* config = nullptr;
  float ascender = 0;
  float descender = 0;
  int found = 0;  // characters of its ranges that it has and no earlier source of the font gave
  std::vector<Glyph> glyphs;
};

// Places `boxes` in rows across `width`, tallest first, from `top` down; the height reached,
// or none when a box is wider than the texture.
std::optional<int> pack_rows(std::vector<Box*> boxes, int width, int top) {
  std::stable_sort(boxes.begin(), boxes.end(),
                   [](const Box* a, const Box* b) { return a->height > b->height; });
  int x = 0;
  int y = top;
  int row = 0;
  for (Box* box : boxes) {
    if (box->width > width) return std::nullopt;
    if (x + box->width > width) {
      y += row;
      x = 0;
      row = 0;
    }
    box->x = x;
    box->y = y;
    x += box->width;
    row = std::max(row, box->height);
  }
  return y + row;
}

// The texture width the toolkit's builder picks for glyphs covering `surface` pixels.
int texture_width_for(long long surface) {
  const double side = std::sqrt(static_cast<double>(surface)) + 1;
  for (int width : {4096, 2048, 1024})
    if (side >= width * 0.7) return width;
  return 512;
}

// Where a glyph of the cache comes from: a font, its size in whole pixels and weight, and
// the character.
struct GlyphKey {
  const void* font = nullptr;  // the font's file or bytes
  int face = 0;
  std::uint32_t pixels = 0;
  bool bold = false;
  unsigned codepoint = 0;
  friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};

struct GlyphKeyHash {
  std::size_t operator()(const GlyphKey& key) const noexcept {
    std::size_t h = std::hash<const void*>()(key.font);
    for (const std::size_t part :
         {static_cast<std::size_t>(key.face), static_cast<std::size_t>(key.pixels),
          static_cast<std::size_t>(key.bold), static_cast<std::size_t>(key.codepoint)})
      h = h * 1000003u ^ part;
    return h;
  }
};

const void* identity_of(const FontData& font) {
  return font.file ? static_cast<const void*>(font.file.get())
                   : static_cast<const void*>(font.bytes.data());
}

// The glyph `index` of `face` drawn as the toolkit's builder draws it; none when FreeType
// fails to load or draw it.
std::optional<Bitmap> draw_glyph(FT_Face face, FT_UInt index, bool bold) {
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0)
    return std::nullopt;
  FT_GlyphSlot slot = face->glyph;
  if (bold) FT_GlyphSlot_Embolden(slot);
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0 ||
      slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
    return std::nullopt;
  const FT_Bitmap& bitmap = slot->bitmap;
  Bitmap drawn{.width = static_cast<int>(bitmap.width),
               .height = static_cast<int>(bitmap.rows),
               .left = slot->bitmap_left,
               .top = slot->bitmap_top,
               .advance = ceil_pixels(slot->advance.x),
               .coverage = {}};
  drawn.coverage.reserve(static_cast<std::size_t>(bitmap.width) * bitmap.rows);
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const unsigned char* line = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
    drawn.coverage.insert(drawn.coverage.end(), line, line + bitmap.width);
  }
  return drawn;
}

}  // namespace

struct GlyphCache::Glyphs {
  struct Entry {
    Bitmap bitmap;
    unsigned build = 0;  // the last build that used it
  };
  std::unordered_map<GlyphKey, Entry, GlyphKeyHash> entries;
  unsigned build = 0;
};

GlyphCache::GlyphCache() : glyphs_(std::make_unique<Glyphs>()) {}
GlyphCache::~GlyphCache() = default;
void GlyphCache::clear() { glyphs_->entries.clear(); }
void GlyphCache::forget_unused() {
  // Made afresh, once the build's own memory is freed, so that what stays lies together
  // instead of among the build's freed allocations: a page that holds one glyph stays
  // resident.
  Glyphs& old = *glyphs_;
  const auto used = static_cast<std::size_t>(
      std::count_if(old.entries.begin(), old.entries.end(),
                    [&](const auto& entry) { return entry.second.build == old.build; }));
  auto kept = std::make_unique<Glyphs>();
  kept->build = old.build;
  kept->entries.reserve(used);
  for (const auto& [key, entry] : old.entries)
    if (entry.build == old.build) kept->entries.emplace(key, entry);
  glyphs_ = std::move(kept);
}
std::size_t GlyphCache::size() const { return glyphs_->entries.size(); }

namespace {

// Adds to `source` the characters of `ranges` that `face` has and `taken` has not, marking
// them taken, from the cache where it has them and drawn by FreeType (and cached) otherwise.
// A glyph that cannot be drawn stays untaken, for a later font of the same toolkit font.
void rasterize_source(FT_Face face, const GlyphKey& font, Source& source, const ImWchar* ranges,
                      std::vector<bool>& taken, GlyphCache::Glyphs& cache) {
  for (; ranges[0] != 0 && ranges[1] != 0; ranges += 2) {
    for (unsigned c = ranges[0]; c <= ranges[1]; ++c) {
      if (c < taken.size() && taken[c]) continue;
      GlyphKey key = font;
      key.codepoint = c;
      auto cached = cache.entries.find(key);
      if (cached == cache.entries.end()) {
        const FT_UInt index = FT_Get_Char_Index(face, c);
        if (index == 0) continue;
        ++source.found;
        std::optional<Bitmap> drawn = draw_glyph(face, index, font.bold);
        if (!drawn) continue;
        cached = cache.entries.emplace(key, GlyphCache::Glyphs::Entry{std::move(*drawn), 0}).first;
      } else {
        ++source.found;
      }
      cached->second.build = cache.build;
      if (taken.size() <= c) taken.resize(c + 1);
      taken[c] = true;
      source.glyphs.push_back(
          {.codepoint = static_cast<ImWchar>(c), .bitmap = &cached->second.bitmap, .box = {}});
    }
  }
}

}  // namespace

FontFaces::FontFaces() : library_(new_freetype_library()) {}

void FontFaces::close() { faces_.clear(); }

FT_Face FontFaces::face(const FontData& font) {
  const auto key = std::pair(identity_of(font), font.face_index);
  auto it = faces_.find(key);
  if (it != faces_.end()) return it->second.get();
  FontFace face;
  if (font.face_index >= 0) face = FontFace(library_.get(), font, font.face_index);
  if (face && (face->num_glyphs <= 0 || FT_Select_Charmap(face.get(), FT_ENCODING_UNICODE) != 0))
    face = FontFace();
  return faces_.emplace(key, std::move(face)).first->second.get();
}

bool rasterize_atlas(ImFontAtlas& atlas, std::span<const FontData* const> fonts, FontFaces& faces,
                     GlyphCache& cache) {
  if (atlas.ConfigData.empty() || fonts.size() != static_cast<std::size_t>(atlas.ConfigData.Size))
    return false;
  ImFontAtlasBuildInit(&atlas);
  atlas.TexID = nullptr;
  atlas.TexWidth = atlas.TexHeight = 0;
  atlas.TexUvScale = ImVec2(0, 0);
  atlas.TexUvWhitePixel = ImVec2(0, 0);
  atlas.ClearTexData();

  // Every source in turn: a face shared by several sizes is set to each source's size when
  // its glyphs are rendered.
  GlyphCache::Glyphs& glyphs = cache.glyphs();
  ++glyphs.build;
  std::vector<Source> sources;
  std::vector<std::pair<const ImFont*, std::vector<bool>>> taken;  // per font
  for (int i = 0; i < atlas.ConfigData.Size; ++i) {
    ImFontConfig& config = atlas.ConfigData[i];
    const FontData& font = *fonts[static_cast<std::size_t>(i)];
    FT_Face face = faces.face(font);
    if (face == nullptr || config.DstFont == nullptr) return false;
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    // Whole pixels, as the toolkit's builder asks.
    const auto pixels = static_cast<std::uint32_t>(config.SizePixels);
    request.height = static_cast<FT_Long>(pixels) * 64;
    if (FT_Request_Size(face, &request) != 0) return false;
    Source& source = sources.emplace_back();
    source.config = &config;
    source.ascender = ceil_pixels(face->size->metrics.ascender);
    source.descender = ceil_pixels(face->size->metrics.descender);

    auto font_taken = std::find_if(taken.begin(), taken.end(), [&](const auto& entry) {
      return entry.first == config.DstFont;
    });
    if (font_taken == taken.end()) font_taken = taken.insert(taken.end(), {config.DstFont, {}});
    const GlyphKey key{.font = identity_of(font),
                       .face = font.face_index,
                       .pixels = pixels,
                       .bold = ((config.FontBuilderFlags | atlas.FontBuilderFlags) &
                                ImGuiFreeTypeBuilderFlags_Bold) != 0,
                       .codepoint = 0};
    rasterize_source(face, key, source,
                     config.GlyphRanges ? config.GlyphRanges : atlas.GetGlyphRangesDefault(),
                     font_taken->second, glyphs);
  }
  // What FreeType read and allocated goes before the atlas's own data is made, which then
  // takes its place instead of lying between it in memory that stays resident.
  faces.close();
  // The toolkit's own rectangles (its white pixels and line textures) first, in the corner
  // where their texture coordinates are smallest; then the glyphs.
  const int padding = atlas.TexGlyphPadding;
  long long surface = 0;
  std::vector<Box*> glyph_boxes;
  for (Source& source : sources) {
    for (Glyph& glyph : source.glyphs) {
      glyph.box.width = glyph.bitmap->width + padding;
      glyph.box.height = glyph.bitmap->height + padding;
      surface += static_cast<long long>(glyph.box.width) * glyph.box.height;
      glyph_boxes.push_back(&glyph.box);
    }
  }
  atlas.TexWidth = atlas.TexDesiredWidth > 0 ? atlas.TexDesiredWidth : texture_width_for(surface);
  std::vector<Box> custom(static_cast<std::size_t>(atlas.CustomRects.Size));
  std::vector<Box*> custom_boxes;
  for (std::size_t i = 0; i < custom.size(); ++i) {
    custom[i].width = atlas.CustomRects[static_cast<int>(i)].Width;
    custom[i].height = atlas.CustomRects[static_cast<int>(i)].Height;
    custom_boxes.push_back(&custom[i]);
  }
  const std::optional<int> custom_height = pack_rows(custom_boxes, atlas.TexWidth, 0);
  if (!custom_height) return false;
  const std::optional<int> height = pack_rows(glyph_boxes, atlas.TexWidth, *custom_height);
  if (!height) return false;
  for (std::size_t i = 0; i < custom.size(); ++i) {
    atlas.CustomRects[static_cast<int>(i)].X = static_cast<unsigned short>(custom[i].x);
    atlas.CustomRects[static_cast<int>(i)].Y = static_cast<unsigned short>(custom[i].y);
  }
  atlas.TexHeight = (atlas.Flags & ImFontAtlasFlags_NoPowerOfTwoHeight) != 0
                        ? *height + 1
                        : ImUpperPowerOfTwo(std::max(1, *height));
  atlas.TexUvScale =
      ImVec2(1.0f / static_cast<float>(atlas.TexWidth), 1.0f / static_cast<float>(atlas.TexHeight));
  const std::size_t texture_bytes =
      static_cast<std::size_t>(atlas.TexWidth) * static_cast<std::size_t>(atlas.TexHeight);
  atlas.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(texture_bytes));
  std::memset(atlas.TexPixelsAlpha8, 0, texture_bytes);

  const auto width = static_cast<float>(atlas.TexWidth);
  const auto texture_height = static_cast<float>(atlas.TexHeight);
  for (Source& source : sources) {
    if (source.found == 0) continue;
    ImFontConfig& config = *source.config;
    ImFont* font = config.DstFont;
    ImFontAtlasBuildSetupFont(&atlas, font, &config, source.ascender, source.descender);
    const float offset_x = config.GlyphOffset.x;
    const float offset_y = config.GlyphOffset.y + IM_ROUND(font->Ascent);
    for (const Glyph& glyph : source.glyphs) {
      const Bitmap& bitmap = *glyph.bitmap;
      const int tx = glyph.box.x + padding;
      const int ty = glyph.box.y + padding;
      const float x0 = static_cast<float>(bitmap.left) + offset_x;
      const float y0 = static_cast<float>(-bitmap.top) + offset_y;
      font->AddGlyph(&config, glyph.codepoint, x0, y0, x0 + static_cast<float>(bitmap.width),
                     y0 + static_cast<float>(bitmap.height), static_cast<float>(tx) / width,
                     static_cast<float>(ty) / texture_height,
                     static_cast<float>(tx + bitmap.width) / width,
                     static_cast<float>(ty + bitmap.height) / texture_height, bitmap.advance);
      for (int row = 0; row < bitmap.height; ++row) {
        const unsigned char* from =
            bitmap.coverage.data() + static_cast<std::size_t>(row) * bitmap.width;
        std::memcpy(
            atlas.TexPixelsAlpha8 + static_cast<std::size_t>(ty + row) * atlas.TexWidth + tx, from,
            static_cast<std::size_t>(bitmap.width));
      }
    }
  }
  atlas.TexPixelsUseColors = false;
  ImFontAtlasBuildFinish(&atlas);
  return true;
}

}  // namespace ui
