#include "ui/font_atlas.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <imgui_freetype.h>
#include <imgui_internal.h>

namespace ui {
namespace {

// Always rasterized, whatever the set's glyphs: printable ASCII, the replacement character
// drawn for anything else, the ellipsis and the arrow.
constexpr ImWchar ALWAYS_RANGES[] = {
    0x0020, 0x007E,  // printable ASCII
    0x2026, 0x2026,  // the ellipsis
    0x2192, 0x2192,  // the arrow
    0xFFFD, 0xFFFD,  // the replacement character
    0,
};

using Sources = std::map<Family, std::vector<const FontData*>>;

// Per family, the usable fonts of its list in order. A family with none borrows the
// proportional family's, then any usable font's.
Sources usable_sources(const FontSet& set) {
  std::map<std::string, bool> verdicts;
  const auto is_usable = [&](const std::string& name) {
    auto it = verdicts.find(name);
    if (it == verdicts.end()) {
      const auto data = set.font_data.find(name);
      it = verdicts
               .emplace(name, data != set.font_data.end() &&
                                  is_usable_font(data->second.bytes(), data->second.face_index))
               .first;
    }
    return it->second;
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

bool holds_file_bytes(const FontSet& set) {
  return std::any_of(set.font_data.begin(), set.font_data.end(),
                     [](const auto& entry) { return !entry.second.owned.empty(); });
}

float size_distance(float a, float b) { return std::fabs(std::log(a / b)); }

}  // namespace

FontAtlas::FontAtlas(ImFontAtlas& atlas, FontSet set, FontStyle default_style)
    : atlas_(atlas), set_(std::move(set)), default_style_(default_style) {
  wanted_.insert(default_style_);
  build();
}

void FontAtlas::replace(FontSet set) { pending_ = std::move(set); }

void FontAtlas::set_pixels_per_point(float pixels) {
  if (pixels > 0) pixels_ = pixels;
}

FontAtlas::Choice FontAtlas::choose(const FontStyle& style) {
  const auto it =
      std::lower_bound(built_.begin(), built_.end(), style,
                       [](const auto& entry, const FontStyle& s) { return entry.first < s; });
  if (it != built_.end() && it->first == style) return {it->second, pixels_ / built_pixels_};
  wanted_.insert(style);
  missing_ = true;
  auto* font = const_cast<ImFont*>(nearest(style));
  return {font, style.size * pixels_ / font->FontSize};
}

ImFont* FontAtlas::default_font() const {
  for (const auto& [style, font] : built_)
    if (style == default_style_) return font;
  return atlas_.Fonts.empty() ? nullptr : atlas_.Fonts[0];
}

const ImFont* FontAtlas::nearest(const FontStyle& style) const {
  const ImFont* best = nullptr;
  float best_cost = 0;
  for (const auto& [built, font] : built_) {
    // A different family costs more than any size difference, a different weight a little.
    const float cost = (built.family != style.family ? 1000.0f : 0.0f) +
                       (built.strong != style.strong ? 100.0f : 0.0f) +
                       size_distance(built.size, style.size);
    if (!best || cost < best_cost) {
      best = font;
      best_cost = cost;
    }
  }
  return best ? best : atlas_.Fonts[0];
}

bool FontAtlas::rebuild_needed() const {
  return pending_ || (!released_ && (missing_ || built_pixels_ != pixels_));
}

bool FontAtlas::rebuild_if_needed() {
  if (!rebuild_needed()) return false;
  if (pending_) {
    set_ = std::move(*pending_);
    pending_.reset();
    released_ = false;
  }
  build();
  return true;
}

void FontAtlas::build() {
  atlas_.Clear();
  atlas_.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas_.Flags |= ImFontAtlasFlags_NoMouseCursors;

  ImFontGlyphRangesBuilder glyphs;
  glyphs.AddRanges(ALWAYS_RANGES);
  glyphs.AddText(set_.glyphs.data(), set_.glyphs.data() + set_.glyphs.size());
  ranges_.clear();
  glyphs.BuildRanges(&ranges_);

  const Sources sources = usable_sources(set_);
  // The default style first: the toolkit draws its own pieces with font 0.
  std::vector<FontStyle> styles{default_style_};
  for (const FontStyle& style : wanted_)
    if (style != default_style_) styles.push_back(style);

  built_.clear();
  for (const FontStyle& style : styles) {
    ImFontConfig config;
    config.SizePixels = style.size * pixels_;
    config.GlyphRanges = ranges_.Data;
    config.FontBuilderFlags = style.strong ? ImGuiFreeTypeBuilderFlags_Bold : 0;
    // Adding a font the atlas does not own makes it copy the whole file, once per style; it
    // is told it owns the bytes so it keeps the pointer, and told otherwise right after.
    config.FontDataOwnedByAtlas = true;
    ImFont* font = nullptr;
    for (const FontData* data : sources.at(style.family)) {
      const std::span<const unsigned char> bytes = data->bytes();
      config.FontData = const_cast<unsigned char*>(bytes.data());  // only read: not owned
      config.FontDataSize = static_cast<int>(bytes.size());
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
    built_.emplace_back(style, font);
  }
  std::sort(built_.begin(), built_.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });

  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas_.GetTexDataAsRGBA32(&pixels, &width, &height);
  if (!atlas_.IsBuilt() && holds_file_bytes(set_)) {
    // A font that opened but could not be rasterized: fall back to the built-in set.
    set_ = default_font_set();
    build();
    return;
  }
  built_pixels_ = pixels_;
  missing_ = false;

  // The rasterized glyphs are all the toolkit needs from now on; a font read from a file can
  // be large, so its bytes go once they are in the atlas.
  atlas_.ClearInputData();
  if (holds_file_bytes(set_)) {
    for (auto& [name, data] : set_.font_data) std::vector<unsigned char>().swap(data.owned);
    released_ = true;
  }
}

std::u32string FontAtlas::missing_glyphs(std::string_view text, const FontStyle& style) const {
  const ImFont* font = nullptr;
  for (const auto& [built, candidate] : built_)
    if (built == style) font = candidate;
  if (!font) font = nearest(style);
  std::u32string missing;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  while (p < end) {
    unsigned int c = 0;
    p += ImTextCharFromUtf8(&c, p, end);
    if (c == '\n' || c == '\r') continue;
    const bool drawable =
        c <= IM_UNICODE_CODEPOINT_MAX && font->FindGlyphNoFallback(static_cast<ImWchar>(c));
    if (!drawable && missing.find(static_cast<char32_t>(c)) == std::u32string::npos)
      missing.push_back(static_cast<char32_t>(c));
  }
  return missing;
}

}  // namespace ui
