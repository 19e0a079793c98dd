// The layer's own atlas rasterizer against the toolkit's FreeType builder: the same fonts,
// sizes and ranges must give the same glyphs, placed and drawn alike, wherever in the texture
// each of them packs its glyphs, whether FreeType draws them or the glyph cache has them; and
// a font file that shrinks under it costs glyphs, not the process.
#include "ui/atlas_rasterizer.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_freetype.h>

#include "ui/font_file.h"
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

// The whole content of `path`.
std::vector<unsigned char> whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Adds `sources` to `atlas`, each configuration's font in `fonts`; with `in_memory`, a font
// read from a file is given as its bytes instead (the toolkit's builder reads only bytes).
void add_sources(ImFontAtlas& atlas, const std::vector<Source>& sources,
                 std::vector<ui::FontData>& fonts, bool in_memory) {
  std::map<std::string, ui::FontData> read;
  fonts.clear();
  fonts.reserve(sources.size());
  for (const Source& source : sources) {
    ui::FontData data = source.data;
    if (in_memory && data.file) {
      const std::string& path = data.file->path();
      if (!read.contains(path)) read[path] = ui::FontData::from_bytes(whole_file(path));
      data.bytes = read[path].bytes;
      data.keeper = read[path].keeper;
      data.file = nullptr;
    }
    fonts.push_back(data);
    ImFontConfig config;
    config.FontData = const_cast<unsigned char*>(data.bytes.data());
    config.FontDataSize = static_cast<int>(data.bytes.size());
    // Told it owns them so that it keeps the pointer (sizes of one font share the bytes, as
    // the layer's atlas adds them), and told otherwise before it could free them. A file's
    // font gives the toolkit a stand-in it never reads.
    if (config.FontDataSize == 0) {
      config.FontData = &fonts.back();
      config.FontDataSize = sizeof(ui::FontData);
    }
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

// Our rasterizer's build of `atlas` from `fonts`.
bool rasterize(ImFontAtlas& atlas, const std::vector<ui::FontData>& fonts, ui::FontFaces& faces,
               ui::GlyphCache& cache) {
  std::vector<const ui::FontData*> pointers;
  pointers.reserve(fonts.size());
  for (const ui::FontData& font : fonts) pointers.push_back(&font);
  return ui::rasterize_atlas(atlas, pointers, faces, cache);
}

struct PixelBox {
  int x0, y0, x1, y1;
};

// The box of texture pixels that `glyph`'s texture coordinates span; each edge must fall on
// a whole pixel.
PixelBox box_of(const ImFontAtlas& atlas, const ImFontGlyph& glyph) {
  const auto pixel = [](float uv, int size) {
    const float at = uv * static_cast<float>(size);
    EXPECT_NEAR(at, std::round(at), 1e-3) << "a texture coordinate between pixels";
    return static_cast<int>(std::lround(at));
  };
  return {pixel(glyph.U0, atlas.TexWidth), pixel(glyph.V0, atlas.TexHeight),
          pixel(glyph.U1, atlas.TexWidth), pixel(glyph.V1, atlas.TexHeight)};
}

// The coverage of `glyph`'s box in `atlas`'s texture, row by row.
std::vector<unsigned char> coverage(const ImFontAtlas& atlas, const ImFontGlyph& glyph) {
  const PixelBox box = box_of(atlas, glyph);
  std::vector<unsigned char> pixels;
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x)
      pixels.push_back(atlas.TexPixelsAlpha8[y * atlas.TexWidth + x]);
  return pixels;
}

// Every glyph's texture box has the size of the glyph's quad, lies within the texture and
// overlaps no other glyph's box.
void expect_boxes_fit_their_glyphs(const ImFontAtlas& atlas) {
  std::vector<PixelBox> boxes;
  for (const ImFont* font : atlas.Fonts) {
    for (const ImFontGlyph& glyph : font->Glyphs) {
      const PixelBox box = box_of(atlas, glyph);
      const auto what = [&] { return "U+" + std::to_string(glyph.Codepoint); };
      EXPECT_EQ(box.x1 - box.x0, static_cast<int>(glyph.X1 - glyph.X0)) << what();
      EXPECT_EQ(box.y1 - box.y0, static_cast<int>(glyph.Y1 - glyph.Y0)) << what();
      EXPECT_GE(box.x0, 0) << what();
      EXPECT_GE(box.y0, 0) << what();
      EXPECT_LE(box.x1, atlas.TexWidth) << what();
      EXPECT_LE(box.y1, atlas.TexHeight) << what();
      if (box.x1 > box.x0 && box.y1 > box.y0) boxes.push_back(box);
    }
  }
  for (std::size_t i = 0; i < boxes.size(); ++i)
    for (std::size_t j = i + 1; j < boxes.size(); ++j) {
      const PixelBox& a = boxes[i];
      const PixelBox& b = boxes[j];
      EXPECT_TRUE(a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0)
          << "boxes " << i << " and " << j << " overlap";
    }
}

void expect_same_glyphs(const ImFontAtlas& ours, const ImFontAtlas& theirs) {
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
  expect_boxes_fit_their_glyphs(ours);
  // The toolkit's white pixel is where it says it is.
  const int white_x = static_cast<int>(ours.TexUvWhitePixel.x * static_cast<float>(ours.TexWidth));
  const int white_y = static_cast<int>(ours.TexUvWhitePixel.y * static_cast<float>(ours.TexHeight));
  EXPECT_EQ(ours.TexPixelsAlpha8[white_y * ours.TexWidth + white_x], 0xFF);
}

void expect_same_as_the_toolkit_builder(const std::vector<Source>& sources) {
  ImFontAtlas theirs;
  std::vector<ui::FontData> their_fonts;
  theirs.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  add_sources(theirs, sources, their_fonts, true);
  ASSERT_TRUE(theirs.Build());

  // Drawn by FreeType, then again from the glyph cache.
  ui::GlyphCache cache;
  for (const char* pass : {"drawn", "cached"}) {
    SCOPED_TRACE(pass);
    ImFontAtlas ours;
    std::vector<ui::FontData> fonts;
    add_sources(ours, sources, fonts, false);
    ui::FontFaces faces;
    ASSERT_TRUE(rasterize(ours, fonts, faces, cache));
    expect_same_glyphs(ours, theirs);
  }
  EXPECT_GT(cache.size(), 0u);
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
  const ui::FontData cjk = *ui::open_font_file(CJK_FONT.string(), 3);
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
  const std::vector<Source> sources{
      {.data = ui::FontData::from_bytes(garbage), .ranges = {0x20, 0x7E, 0}}};
  ImFontAtlas atlas;
  std::vector<ui::FontData> fonts;
  add_sources(atlas, sources, fonts, false);
  ui::FontFaces faces;
  ui::GlyphCache cache;
  EXPECT_FALSE(rasterize(atlas, fonts, faces, cache));
  EXPECT_FALSE(atlas.IsBuilt());
}

// A font file cut short while its face is open (rewritten in place, a network file system
// gone): the glyphs whose outlines are gone are left out, the others drawn as ever.
TEST(AtlasRasterizer, AFontFileCutShortUnderAnOpenFaceCostsOnlyItsGlyphs) {
  if (!std::filesystem::exists(CJK_FONT)) GTEST_SKIP() << "needs fonts-noto-cjk";
  const std::filesystem::path copy =
      std::filesystem::temp_directory_path() /
      ("atlas_rasterizer_test_" +
       std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".ttc");
  std::filesystem::copy_file(CJK_FONT, copy, std::filesystem::copy_options::overwrite_existing);
  std::vector<ImWchar> ideographs;
  for (ImWchar c = 0x4E00; c < 0x9F00; c += 0x100) ideographs.insert(ideographs.end(), {c, c});
  ideographs.insert(ideographs.end(), {0x20, 0x7E, 0});
  const std::vector<Source> sources{
      {.data = *ui::open_font_file(copy.string(), 3), .pixels = 16, .ranges = ideographs}};

  ImFontAtlas atlas;
  std::vector<ui::FontData> fonts;
  add_sources(atlas, sources, fonts, false);
  ui::FontFaces faces;
  ui::GlyphCache cache;
  // The face is opened and its sizes set; the rest of the file is cut off before any glyph is
  // drawn, as another program truncating it would.
  ASSERT_NE(faces.face(fonts[0]), nullptr);
  const auto size = std::filesystem::file_size(copy);
  std::filesystem::resize_file(copy, size / 2);
  ASSERT_TRUE(rasterize(atlas, fonts, faces, cache));
  std::filesystem::remove(copy);

  const ImFont& font = *atlas.Fonts[0];
  int drawn = 0;
  int lost = 0;
  for (std::size_t i = 0; ideographs[i] != 0x20; i += 2)
    (font.FindGlyphNoFallback(ideographs[i]) != nullptr ? drawn : lost) += 1;
  EXPECT_GT(lost, 0) << "the cut took effect";
  EXPECT_EQ(drawn + lost, 0x51);
  EXPECT_NE(font.FindGlyphNoFallback('A'), nullptr) << "what the file still holds is drawn";
  expect_boxes_fit_their_glyphs(atlas);
}

}  // namespace
