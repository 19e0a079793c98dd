// The layer's own atlas rasterizer against the toolkit's FreeType builder: the same fonts,
// sizes and ranges must give the same glyphs, placed and drawn alike, wherever in the texture
// each of them packs its glyphs.
#include "ui/atlas_rasterizer.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_freetype.h>

#include "ui/font_set.h"

namespace {

const std::filesystem::path CJK_FONT = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

struct Source {
  ui::FontData data;
  float pixels = 14;
  bool bold = false;
  bool merge = false;
  std::vector<ImWchar> ranges;
};

void add_sources(ImFontAtlas& atlas, const std::vector<Source>& sources) {
  for (const Source& source : sources) {
    ImFontConfig config;
    config.FontData = const_cast<unsigned char*>(source.data.bytes.data());
    config.FontDataSize = static_cast<int>(source.data.bytes.size());
    // Told it owns them so that it keeps the pointer (sizes of one font share the bytes, as
    // the layer's atlas adds them), and told otherwise before it could free them.
    config.FontDataOwnedByAtlas = true;
    config.FontNo = source.data.face_index;
    config.SizePixels = source.pixels;
    config.GlyphRanges = source.ranges.data();
    config.MergeMode = source.merge;
    config.FontBuilderFlags = source.bold ? ImGuiFreeTypeBuilderFlags_Bold : 0;
    atlas.AddFont(&config);
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
  }
}

// The coverage of `glyph`'s rectangle in `atlas`'s texture, row by row.
std::vector<unsigned char> coverage(const ImFontAtlas& atlas, const ImFontGlyph& glyph) {
  const auto x0 = static_cast<int>(std::lround(glyph.U0 * static_cast<float>(atlas.TexWidth)));
  const auto y0 = static_cast<int>(std::lround(glyph.V0 * static_cast<float>(atlas.TexHeight)));
  const int width = static_cast<int>(glyph.X1 - glyph.X0);
  const int height = static_cast<int>(glyph.Y1 - glyph.Y0);
  std::vector<unsigned char> pixels;
  for (int y = y0; y < y0 + height; ++y)
    for (int x = x0; x < x0 + width; ++x)
      pixels.push_back(atlas.TexPixelsAlpha8[y * atlas.TexWidth + x]);
  return pixels;
}

void expect_same_as_the_toolkit_builder(const std::vector<Source>& sources) {
  ImFontAtlas theirs;
  theirs.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  add_sources(theirs, sources);
  ASSERT_TRUE(theirs.Build());
  ImFontAtlas ours;
  add_sources(ours, sources);
  ui::FontFaces faces;
  ASSERT_TRUE(ui::rasterize_atlas(ours, faces));
  ASSERT_TRUE(ours.IsBuilt());

  ASSERT_EQ(ours.Fonts.Size, theirs.Fonts.Size);
  for (int f = 0; f < theirs.Fonts.Size; ++f) {
    const ImFont& expected = *theirs.Fonts[f];
    const ImFont& actual = *ours.Fonts[f];
    EXPECT_EQ(actual.FontSize, expected.FontSize);
    EXPECT_EQ(actual.Ascent, expected.Ascent);
    EXPECT_EQ(actual.Descent, expected.Descent);
    ASSERT_EQ(actual.Glyphs.Size, expected.Glyphs.Size) << "font " << f;
    for (const ImFontGlyph& want : expected.Glyphs) {
      const ImFontGlyph* got = actual.FindGlyphNoFallback(static_cast<ImWchar>(want.Codepoint));
      ASSERT_NE(got, nullptr) << "U+" << std::hex << want.Codepoint;
      EXPECT_EQ(got->X0, want.X0) << "U+" << std::hex << want.Codepoint;
      EXPECT_EQ(got->Y0, want.Y0) << "U+" << std::hex << want.Codepoint;
      EXPECT_EQ(got->X1, want.X1) << "U+" << std::hex << want.Codepoint;
      EXPECT_EQ(got->Y1, want.Y1) << "U+" << std::hex << want.Codepoint;
      EXPECT_EQ(got->AdvanceX, want.AdvanceX) << "U+" << std::hex << want.Codepoint;
      EXPECT_EQ(coverage(ours, *got), coverage(theirs, want)) << "U+" << std::hex << want.Codepoint;
    }
  }
  // The toolkit's white pixel is where it says it is.
  const int white_x = static_cast<int>(ours.TexUvWhitePixel.x * static_cast<float>(ours.TexWidth));
  const int white_y = static_cast<int>(ours.TexUvWhitePixel.y * static_cast<float>(ours.TexHeight));
  EXPECT_EQ(ours.TexPixelsAlpha8[white_y * ours.TexWidth + white_x], 0xFF);
}

TEST(AtlasRasterizer, GivesTheToolkitBuildersGlyphsForTheEmbeddedFonts) {
  const ui::FontSet set = ui::default_font_set();
  expect_same_as_the_toolkit_builder({
      {.data = set.font_data.at("sans"), .pixels = 14, .ranges = {0x20, 0x7E, 0x2026, 0x2026, 0}},
      {.data = set.font_data.at("sans"), .pixels = 20, .bold = true, .ranges = {0x20, 0xFF, 0}},
      {.data = set.font_data.at("mono"), .pixels = 12.5f, .ranges = {0x20, 0x7E, 0}},
      // Merged: the mono font only adds what sans lacks.
      {.data = set.font_data.at("sans"), .pixels = 11, .ranges = {0x30, 0x39, 0}},
      {.data = set.font_data.at("mono"), .pixels = 11, .merge = true, .ranges = {0x20, 0x7E, 0}},
  });
}

TEST(AtlasRasterizer, GivesTheToolkitBuildersGlyphsForACjkFaceSharedBySizes) {
  if (!std::filesystem::exists(CJK_FONT)) GTEST_SKIP() << "needs fonts-noto-cjk";
  const ui::FontSet set = ui::default_font_set();
  const ui::FontData cjk = *ui::map_font_file(CJK_FONT.string(), 3);
  const std::vector<ImWchar> chinese = {0x20,   0x7E,   0x3000, 0x3002, 0x4E00, 0x4E20, 0x53F0,
                                        0x53F0, 0x7063, 0x7063, 0xFF0C, 0xFF1A, 0};
  expect_same_as_the_toolkit_builder({
      {.data = cjk, .pixels = 20, .bold = true, .ranges = chinese},
      {.data = set.font_data.at("sans"),
       .pixels = 20,
       .bold = true,
       .merge = true,
       .ranges = chinese},
      {.data = cjk, .pixels = 14, .ranges = chinese},
      {.data = set.font_data.at("sans"), .pixels = 14, .merge = true, .ranges = chinese},
      {.data = set.font_data.at("mono"), .pixels = 24, .ranges = chinese},
      {.data = cjk, .pixels = 24, .merge = true, .ranges = chinese},
  });
}

TEST(AtlasRasterizer, BytesThatAreNoFontLeaveTheAtlasUnbuilt) {
  const std::vector<unsigned char> garbage(4096, 0x5a);
  // Kept: the atlas refers to the bytes without owning them.
  const std::vector<Source> sources{
      {.data = ui::FontData::from_bytes(garbage), .ranges = {0x20, 0x7E, 0}}};
  ImFontAtlas atlas;
  add_sources(atlas, sources);
  ui::FontFaces faces;
  EXPECT_FALSE(ui::rasterize_atlas(atlas, faces));
  EXPECT_FALSE(atlas.IsBuilt());
}

}  // namespace
