#include "ui/font_atlas.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <imgui_freetype.h>
#include <imgui_internal.h>

#include "ui/atlas_rasterizer.h"

namespace ui {
namespace {

// Rasterized in every build whatever was drawn. The default style, which the toolkit draws
// its own pieces with and the fields are drawn in, has printable ASCII; the other styles have
// what numbers and times are written with, so that a new amount or rate needs no rebuild.
constexpr ImWchar DEFAULT_STYLE_RANGES[] = {0x0020, 0x007E, 0};
constexpr ImWchar OTHER_STYLE_RANGES[] = {
    0x0020, 0x0020,  // space
    0x0024, 0x0024,  // $
    0x002B, 0x003A,  // + , - . / 0-9 :
    0x003F, 0x003F,  // ?
    0,
};
// What a style shows a character with that it cannot draw. It is rasterized in a style only
// once the style has such a character: the toolkit keeps two tables per font as long as its
// highest character, 390 kB with this one in, against some 230 kB for Chinese text.
constexpr ImWchar REPLACEMENT_CHARACTER = 0xFFFD;

struct Contributions {
  std::vector<const FontData*> fonts;
  bool all_drawn = true;  // some font has each character
};

// Of `fonts`, in order, those that are the first to have one of the characters of `ranges`;
// the first font when none has any, so that the style still has a font.
Contributions contributing(FontFaces& faces, const std::vector<const FontData*>& fonts,
                           const ImWchar* ranges) {
  Contributions result;
  std::vector<bool> used(fonts.size(), false);
  for (; ranges[0] != 0; ranges += 2) {
    for (unsigned c = ranges[0]; c <= ranges[1]; ++c) {
      bool drawn = false;
      for (std::size_t i = 0; i < fonts.size() && !drawn; ++i) {
        drawn = FT_Get_Char_Index(faces.face(fonts[i]->bytes, fonts[i]->face_index), c) != 0;
        if (drawn) used[i] = true;
      }
      result.all_drawn = result.all_drawn && drawn;
    }
  }
  for (std::size_t i = 0; i < fonts.size(); ++i)
    if (used[i]) result.fonts.push_back(fonts[i]);
  if (result.fonts.empty() && !fonts.empty()) result.fonts.push_back(fonts.front());
  return result;
}

using Sources = std::map<Family, std::vector<const FontData*>>;

// Per family, the usable fonts of its list in order. A family with none borrows the
// proportional family's, then any usable font's.
Sources usable_sources(const FontSet& set, FontFaces& faces) {
  const auto is_usable = [&](const std::string& name) {
    const auto data = set.font_data.find(name);
    return data != set.font_data.end() &&
           faces.face(data->second.bytes, data->second.face_index) != nullptr;
  };
  Sources sources;
  std::vector<const FontData*> any;
  for (const auto& [family, names] : set.families)
    for (const std::string& name : names)
      if (is_usable(name)) sources[family].push_back(&set.font_data.at(name));
  for (const auto& [name, data] : set.font_data)
    if (is_usable(name)) {
      any.push_back(&data);
      break;
    }
  for (Family family : {Family::proportional, Family::monospace}) {
    if (!sources[family].empty()) continue;
    if (!sources[Family::proportional].empty()) {
      sources[family] = sources[Family::proportional];
    } else {
      sources[family] = any;
    }
  }
  return sources;
}

// True when the set has a font that is not compiled into the program.
bool holds_file_fonts(const FontSet& set) {
  return std::any_of(set.font_data.begin(), set.font_data.end(),
                     [](const auto& entry) { return entry.second.keeper != nullptr; });
}

float size_distance(float a, float b) { return std::fabs(std::log(a / b)); }

// The largest power of two not above `size`, for the texture's width.
int power_of_two_within(int size) {
  int width = 1;
  while (width <= size / 2) width *= 2;
  return width;
}

}  // namespace

FontAtlas::FontAtlas(ImFontAtlas& atlas, FontSet set, FontStyle default_style)
    : atlas_(atlas), set_(std::move(set)), default_style_(default_style) {
  entry(default_style_);
  build();
}

void FontAtlas::replace(FontSet set) { pending_ = std::move(set); }

void FontAtlas::set_pixels_per_point(float pixels) {
  if (pixels > 0) pixels_ = pixels;
}

void FontAtlas::set_max_texture_size(int pixels) {
  if (pixels <= 0) return;
  max_texture_ = pixels;
  // The atlas may have been built before the renderer said how large it can go.
  if (atlas_.TexWidth > pixels || atlas_.TexHeight > pixels) missing_ = true;
}

FontAtlas::StyleGlyphs& FontAtlas::entry(const FontStyle& style) {
  auto it = styles_.find(style);
  if (it != styles_.end()) return it->second;
  // Made in place: the toolkit's ImVector has no move, and its copy of an empty one passes
  // null pointers to memcpy.
  it = styles_.try_emplace(style).first;
  const ImWchar* ranges = style == default_style_ ? DEFAULT_STYLE_RANGES : OTHER_STYLE_RANGES;
  for (; ranges[0] != 0; ranges += 2)
    for (unsigned c = ranges[0]; c <= ranges[1]; ++c) it->second.noted.set(c);
  missing_ = true;
  return it->second;
}

FontAtlas::Choice FontAtlas::choose(const FontStyle& style) {
  const StyleGlyphs& glyphs = entry(style);
  if (glyphs.font != nullptr) return {glyphs.font, pixels_ / built_pixels_};
  auto* font = const_cast<ImFont*>(nearest(style));
  return {font, style.size * pixels_ / font->FontSize};
}

ImFont* FontAtlas::default_font() const {
  const auto it = styles_.find(default_style_);
  if (it != styles_.end() && it->second.font != nullptr) return it->second.font;
  return atlas_.Fonts.empty() ? nullptr : atlas_.Fonts[0];
}

void FontAtlas::note_text(std::string_view text, const FontStyle& style) {
  StyleGlyphs* glyphs = nullptr;  // looked up at the first character
  const char* p = text.data();
  const char* end = text.data() + text.size();
  while (p < end) {
    unsigned int c = 0;
    p += std::max(1, ImTextCharFromUtf8(&c, p, end));
    if (glyphs == nullptr) glyphs = &entry(style);
    if (c <= 0xFFFF && glyphs->noted.test(c)) continue;
    if (c <= 0xFFFF) glyphs->noted.set(c);
    if (c > 0xFFFF || glyphs->chars.size() >= MAX_STYLE_GLYPHS) {
      refuse(*glyphs);
      continue;
    }
    glyphs->chars.push_back(static_cast<ImWchar>(c));
    missing_ = true;
  }
}

void FontAtlas::refuse(StyleGlyphs& glyphs) {
  if (glyphs.replaces) return;
  glyphs.replaces = true;
  missing_ = true;
}

const ImFont* FontAtlas::built_font(const FontStyle& style) const {
  const auto it = styles_.find(style);
  return it != styles_.end() ? it->second.font : nullptr;
}

const ImFont* FontAtlas::nearest(const FontStyle& style) const {
  const ImFont* best = nullptr;
  float best_cost = 0;
  for (const auto& [built, glyphs] : styles_) {
    if (glyphs.font == nullptr) continue;
    // A different family costs more than any size difference, a different weight a little.
    const float cost = (built.family != style.family ? 1000.0f : 0.0f) +
                       (built.strong != style.strong ? 100.0f : 0.0f) +
                       size_distance(built.size, style.size);
    if (!best || cost < best_cost) {
      best = glyphs.font;
      best_cost = cost;
    }
  }
  return best ? best : atlas_.Fonts[0];
}

bool FontAtlas::rebuild_needed() const { return pending_ || missing_ || built_pixels_ != pixels_; }

bool FontAtlas::rebuild_if_needed() {
  if (!rebuild_needed()) return false;
  if (pending_) {
    set_ = std::move(*pending_);
    pending_.reset();
  }
  build();
  return true;
}

void FontAtlas::build() {
  while (!build_once()) {
    // The texture would be too large: the later half of every style's characters goes, and
    // they stay noted so that they are drawn as U+FFFD instead of asked for again.
    bool dropped = false;
    for (auto& [style, glyphs] : styles_) {
      if (glyphs.chars.empty()) continue;
      glyphs.chars.resize(glyphs.chars.size() / 2);
      glyphs.replaces = true;
      dropped = true;
    }
    if (!dropped) break;
  }
  if (!atlas_.IsBuilt() && holds_file_fonts(set_)) {
    // A font that opened but could not be rasterized: fall back to the built-in set.
    set_ = default_font_set();
    build();
    return;
  }
  built_pixels_ = pixels_;
  missing_ = false;
  // The rasterized glyphs are all the toolkit needs until the next build, which adds the
  // fonts afresh from the set; the set keeps the files mapped, but not their pages read.
  atlas_.ClearInputData();
  for (const auto& [name, data] : set_.font_data) release_read_pages(data);
}

bool FontAtlas::build_once() {
  atlas_.Clear();
  atlas_.Flags |= ImFontAtlasFlags_NoMouseCursors;
  // The toolkit picks a width up to 4096 by itself; a smaller renderer gets its own.
  atlas_.TexDesiredWidth = max_texture_ < 4096 ? power_of_two_within(max_texture_) : 0;

  // One face per font file for the whole build, shared by every style that uses the file.
  FontFaces faces;
  const Sources sources = usable_sources(set_, faces);
  // The default style first: the toolkit draws its own pieces with font 0.
  std::vector<std::pair<const FontStyle*, StyleGlyphs*>> order;
  for (auto& [style, glyphs] : styles_) {
    if (style == default_style_) {
      order.insert(order.begin(), {&style, &glyphs});
    } else {
      order.emplace_back(&style, &glyphs);
    }
  }

  std::vector<std::vector<const FontData*>> fonts;  // per entry of `order`
  for (auto& [style, glyphs] : order) {
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(*style == default_style_ ? DEFAULT_STYLE_RANGES : OTHER_STYLE_RANGES);
    for (ImWchar c : glyphs->chars) builder.AddChar(c);
    if (glyphs->replaces) builder.AddChar(REPLACEMENT_CHARACTER);
    glyphs->ranges.clear();
    builder.BuildRanges(&glyphs->ranges);
    Contributions found = contributing(faces, sources.at(style->family), glyphs->ranges.Data);
    if (!found.all_drawn && !glyphs->replaces) {
      // The first character no font has: U+FFFD from now on (the character stays noted).
      glyphs->replaces = true;
      builder.AddChar(REPLACEMENT_CHARACTER);
      glyphs->ranges.clear();
      builder.BuildRanges(&glyphs->ranges);
      found = contributing(faces, sources.at(style->family), glyphs->ranges.Data);
    }
    fonts.push_back(std::move(found.fonts));
  }

  for (std::size_t index = 0; index < order.size(); ++index) {
    auto& [style, glyphs] = order[index];

    ImFontConfig config;
    config.SizePixels = style->size * pixels_;
    config.GlyphRanges = glyphs->ranges.Data;
    config.FontBuilderFlags = style->strong ? ImGuiFreeTypeBuilderFlags_Bold : 0;
    // Adding a font the atlas does not own makes it copy the whole file, once per style; it
    // is told it owns the bytes so it keeps the pointer, and told otherwise right after.
    config.FontDataOwnedByAtlas = true;
    ImFont* font = nullptr;
    for (const FontData* data : fonts[index]) {
      config.FontData = const_cast<unsigned char*>(data->bytes.data());  // only read: not owned
      config.FontDataSize = static_cast<int>(data->bytes.size());
      config.FontNo = data->face_index;
      config.MergeMode = font != nullptr;  // a later font only adds the glyphs still missing
      font = atlas_.AddFont(&config);
      atlas_.ConfigData.back().FontDataOwnedByAtlas = false;
    }
    if (!font) {  // no usable font at all: the toolkit's own, which it owns
      ImFontConfig fallback;
      fallback.SizePixels = config.SizePixels;
      fallback.GlyphRanges = config.GlyphRanges;
      font = atlas_.AddFontDefault(&fallback);
    }
    glyphs->font = font;
  }

  if (!rasterize_atlas(atlas_, faces)) return true;  // unbuilt: build() falls back
  return atlas_.TexWidth <= max_texture_ && atlas_.TexHeight <= max_texture_;
}

std::u32string FontAtlas::missing_glyphs(std::string_view text, const FontStyle& style) const {
  const ImFont* font = built_font(style);
  if (!font) font = nearest(style);
  std::u32string missing;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  while (p < end) {
    unsigned int c = 0;
    p += std::max(1, ImTextCharFromUtf8(&c, p, end));
    if (c == '\n' || c == '\r') continue;
    const bool drawable =
        c <= IM_UNICODE_CODEPOINT_MAX && font->FindGlyphNoFallback(static_cast<ImWchar>(c));
    if (!drawable && missing.find(static_cast<char32_t>(c)) == std::u32string::npos)
      missing.push_back(static_cast<char32_t>(c));
  }
  return missing;
}

std::optional<float> FontAtlas::rasterized_pixels(const FontStyle& style) const {
  const ImFont* font = built_font(style);
  if (font == nullptr) return std::nullopt;
  return font->FontSize;
}

Vec2 FontAtlas::texture_size() const {
  return {static_cast<float>(atlas_.TexWidth), static_cast<float>(atlas_.TexHeight)};
}

}  // namespace ui
