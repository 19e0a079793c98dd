#include "ui/atlas_rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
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

struct Glyph {
  ImWchar codepoint = 0;
  int width = 0;
  int height = 0;
  int left = 0;  // from the pen to the bitmap's left edge
  int top = 0;   // from the baseline up to the bitmap's top edge
  float advance = 0;
  std::size_t pixels = 0;  // where its coverage starts in the build's pixel buffer
  Box box;                 // its place in the texture, padding included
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

// Rasterizes the characters of `source`'s ranges that `face` has and `taken` has not, marking
// them taken; their coverage goes to the end of `pixels`.
void rasterize_source(FT_Face face, Source& source, unsigned builder_flags, const ImWchar* ranges,
                      std::vector<bool>& taken, std::vector<unsigned char>& pixels) {
  const bool bold = (builder_flags & ImGuiFreeTypeBuilderFlags_Bold) != 0;
  for (; ranges[0] != 0 && ranges[1] != 0; ranges += 2) {
    for (unsigned c = ranges[0]; c <= ranges[1]; ++c) {
      if (c < taken.size() && taken[c]) continue;
      const FT_UInt index = FT_Get_Char_Index(face, c);
      if (index == 0) continue;
      if (taken.size() <= c) taken.resize(c + 1);
      taken[c] = true;
      ++source.found;
      if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0) continue;
      FT_GlyphSlot slot = face->glyph;
      if (bold) FT_GlyphSlot_Embolden(slot);
      if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0 ||
          slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
        continue;
      const FT_Bitmap& bitmap = slot->bitmap;
      Glyph glyph{.codepoint = static_cast<ImWchar>(c),
                  .width = static_cast<int>(bitmap.width),
                  .height = static_cast<int>(bitmap.rows),
                  .left = slot->bitmap_left,
                  .top = slot->bitmap_top,
                  .advance = ceil_pixels(slot->advance.x),
                  .pixels = pixels.size(),
                  .box = {}};
      for (unsigned row = 0; row < bitmap.rows; ++row) {
        const unsigned char* line = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
        pixels.insert(pixels.end(), line, line + bitmap.width);
      }
      source.glyphs.push_back(glyph);
    }
  }
}

}  // namespace

FontFaces::FontFaces() {
  if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
}

FontFaces::~FontFaces() {
  for (const auto& [key, face] : faces_)
    if (face != nullptr) FT_Done_Face(face);
  if (library_ != nullptr) FT_Done_FreeType(library_);
}

FT_Face FontFaces::face(std::span<const unsigned char> bytes, int index) {
  const auto key = std::pair(bytes.data(), index);
  auto it = faces_.find(key);
  if (it != faces_.end()) return it->second;
  FT_Face face = nullptr;
  if (library_ == nullptr || bytes.empty() || index < 0 ||
      FT_New_Memory_Face(library_, bytes.data(), static_cast<FT_Long>(bytes.size()), index,
                         &face) != 0) {
    face = nullptr;
  } else if (face->num_glyphs <= 0 || FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
    FT_Done_Face(face);
    face = nullptr;
  }
  return faces_.emplace(key, face).first->second;
}

bool rasterize_atlas(ImFontAtlas& atlas, FontFaces& faces) {
  if (atlas.ConfigData.empty()) return false;
  ImFontAtlasBuildInit(&atlas);
  atlas.TexID = nullptr;
  atlas.TexWidth = atlas.TexHeight = 0;
  atlas.TexUvScale = ImVec2(0, 0);
  atlas.TexUvWhitePixel = ImVec2(0, 0);
  atlas.ClearTexData();

  // Every source in turn: a face shared by several sizes is set to each source's size when
  // its glyphs are rendered.
  std::vector<Source> sources;
  std::vector<unsigned char> pixels;
  std::vector<std::pair<const ImFont*, std::vector<bool>>> taken;  // per font
  for (ImFontConfig& config : atlas.ConfigData) {
    FT_Face face = faces.face({static_cast<const unsigned char*>(config.FontData),
                               static_cast<std::size_t>(std::max(0, config.FontDataSize))},
                              config.FontNo);
    if (face == nullptr || config.DstFont == nullptr) return false;
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    // Whole pixels, as the toolkit's builder asks.
    request.height = static_cast<FT_Long>(static_cast<std::uint32_t>(config.SizePixels)) * 64;
    if (FT_Request_Size(face, &request) != 0) return false;
    Source& source = sources.emplace_back();
    source.config = &config;
    source.ascender = ceil_pixels(face->size->metrics.ascender);
    source.descender = ceil_pixels(face->size->metrics.descender);

    auto font_taken = std::find_if(taken.begin(), taken.end(), [&](const auto& entry) {
      return entry.first == config.DstFont;
    });
    if (font_taken == taken.end()) font_taken = taken.insert(taken.end(), {config.DstFont, {}});
    rasterize_source(face, source, config.FontBuilderFlags | atlas.FontBuilderFlags,
                     config.GlyphRanges ? config.GlyphRanges : atlas.GetGlyphRangesDefault(),
                     font_taken->second, pixels);
  }

  // The toolkit's own rectangles (its white pixels and line textures) first, in the corner
  // where their texture coordinates are smallest; then the glyphs.
  const int padding = atlas.TexGlyphPadding;
  long long surface = 0;
  std::vector<Box*> glyph_boxes;
  for (Source& source : sources) {
    for (Glyph& glyph : source.glyphs) {
      glyph.box.width = glyph.width + padding;
      glyph.box.height = glyph.height + padding;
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
      const int tx = glyph.box.x + padding;
      const int ty = glyph.box.y + padding;
      const float x0 = static_cast<float>(glyph.left) + offset_x;
      const float y0 = static_cast<float>(-glyph.top) + offset_y;
      font->AddGlyph(&config, glyph.codepoint, x0, y0, x0 + static_cast<float>(glyph.width),
                     y0 + static_cast<float>(glyph.height), static_cast<float>(tx) / width,
                     static_cast<float>(ty) / texture_height,
                     static_cast<float>(tx + glyph.width) / width,
                     static_cast<float>(ty + glyph.height) / texture_height, glyph.advance);
      for (int row = 0; row < glyph.height; ++row) {
        const unsigned char* from =
            pixels.data() + glyph.pixels + static_cast<std::size_t>(row) * glyph.width;
        std::memcpy(
            atlas.TexPixelsAlpha8 + static_cast<std::size_t>(ty + row) * atlas.TexWidth + tx, from,
            static_cast<std::size_t>(glyph.width));
      }
    }
  }
  atlas.TexPixelsUseColors = false;
  ImFontAtlasBuildFinish(&atlas);
  return true;
}

}  // namespace ui
