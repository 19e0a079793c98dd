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
// The most texts remembered as held whole between builds.
constexpr std::size_t MAX_SETTLED_TEXTS = 1024;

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
        drawn = FT_Get_Char_Index(faces.face(*fonts[i]), c) != 0;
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
    return data != set.font_data.end() && faces.face(data->second) != nullptr;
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
  return std::any_of(set.font_data.begin(), set.font_data.end(), [](const auto& entry) {
    return entry.second.keeper != nullptr || entry.second.file != nullptr;
  });
}

// The character at `p`, which moves past it, decoded as the toolkit decodes it. Every frame
// notes every text it draws: ASCII and well-formed three-byte sequences (CJK) are decoded
// here, the rest by the toolkit.
unsigned int next_character(const char*& p, const char* end) {
  const auto b0 = static_cast<unsigned char>(p[0]);
  if (b0 < 0x80) {
    ++p;
    return b0;
  }
  if ((b0 & 0xF0) == 0xE0 && end - p >= 3) {
    const auto b1 = static_cast<unsigned char>(p[1]);
    const auto b2 = static_cast<unsigned char>(p[2]);
    const unsigned int c = (b0 & 0x0Fu) << 12 | (b1 & 0x3Fu) << 6 | (b2 & 0x3Fu);
    if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80 && c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
      p += 3;
      return c;
    }
  }
  unsigned int c = 0;
  p += std::max(1, ImTextCharFromUtf8(&c, p, end));
  return c;
}

// The characters of `text`, decoded as the toolkit decodes them.
std::u32string characters_of(std::string_view text) {
  std::u32string chars;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  while (p < end) chars.push_back(static_cast<char32_t>(next_character(p, end)));
  return chars;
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
  // A widget asks for its style's font and then notes its text in the same style.
  if (last_entry_ != nullptr && last_entry_->first == style) return last_entry_->second;
  auto it = styles_.find(style);
  if (it != styles_.end()) {
    last_entry_ = &*it;
    return it->second;
  }
  // Made in place: the toolkit's ImVector has no move, and its copy of an empty one passes
  // null pointers to memcpy.
  it = styles_.try_emplace(style).first;
  const ImWchar* ranges = style == default_style_ ? DEFAULT_STYLE_RANGES : OTHER_STYLE_RANGES;
  for (; ranges[0] != 0; ranges += 2)
    for (unsigned c = ranges[0]; c <= ranges[1]; ++c) it->second.noted.set(c);
  missing_ = true;
  last_entry_ = &*it;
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

void FontAtlas::begin_frame() {
  if (!tracking_) return;
  for (auto& [style, glyphs] : styles_) {
    if (seen_valid_ && glyphs.refused.any()) {
      // Refused characters that the last frame no longer drew are asked for afresh when
      // drawn again.
      const Bits stay = glyphs.seen.bits() | glyphs.crowded.bits();
      glyphs.noted &= ~(glyphs.refused.bits() & ~stay);
      glyphs.refused.keep_only(stay);
      settled_texts_.clear();
    }
    glyphs.seen.clear();
  }
  seen_valid_ = true;
}

void FontAtlas::note_text(std::string_view text, const FontStyle& style, bool typed) {
  if (text.empty()) return;
  StyleGlyphs* glyphs = &entry(style);
  // Frames draw the same texts over and over: one whose characters are all held already is
  // not read again until the next build. Typed text is read every frame while the atlas
  // follows what is drawn.
  const bool follow = typed && tracking_;
  const std::size_t key = std::hash<std::string_view>()(text) ^
                          std::hash<const void*>()(glyphs) * 31 ^ static_cast<std::size_t>(typed);
  if (!follow && settled_texts_.contains(key)) return;
  const std::size_t asked_before = asked_;
  const bool replaces_before = glyphs->replaces;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  while (p < end) {
    const unsigned int c = next_character(p, end);
    if (c > 0xFFFF) {
      refuse(*glyphs);
      continue;
    }
    if (typed && tracking_) glyphs->seen.set(c);
    if (glyphs->noted.test(c)) {
      if (typed) continue;
      if (glyphs->typed.test(c)) {
        // The program's own text needs a character so far only typed: it keeps its room.
        glyphs->typed.reset(c);
        const auto held = std::find_if(glyphs->chars.begin(), glyphs->chars.end(),
                                       [&](const Char& ch) { return ch.codepoint == c; });
        if (held != glyphs->chars.end()) held->typed = false;
        continue;
      }
      // One refused as typed is asked for again as the program's own.
      if (!glyphs->refused.test(c) || glyphs->crowded.test(c)) continue;
      glyphs->refused.reset(c);
    }
    glyphs->noted.set(c);
    if (typed) glyphs->typed.set(c);
    glyphs->chars.push_back({static_cast<ImWchar>(c), typed, asked_++});
    missing_ = true;
  }
  if (!follow && asked_ == asked_before && glyphs->replaces == replaces_before) {
    // A field's every edit is a new text: the memory of them is bounded.
    if (settled_texts_.size() >= MAX_SETTLED_TEXTS) settled_texts_.clear();
    settled_texts_.insert(key);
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
    cache_.clear();  // before the fonts its glyphs came from go
    set_ = std::move(*pending_);
    pending_.reset();
  }
  build();
  return true;
}

bool FontAtlas::over_room(bool built) const {
  if (!built) return true;
  return std::any_of(styles_.begin(), styles_.end(), [](const auto& style) {
    return style.second.chars.size() > MAX_STYLE_GLYPHS && style.second.typed.any();
  });
}

void FontAtlas::refuse_from(const Cut& cut) {
  for (auto& entry : styles_) {
    StyleGlyphs& glyphs = entry.second;  // a lambda below takes it
    std::erase_if(glyphs.chars, [&](const Char& c) {
      if (!cut.leaves_out(c)) return false;
      glyphs.typed.reset(c.codepoint);
      glyphs.refused.set(c.codepoint);  // stays noted: drawn as U+FFFD, not asked for again
      if (!c.typed) glyphs.crowded.set(c.codepoint);
      glyphs.replaces = true;
      return true;
    });
  }
}

void FontAtlas::build_within_room() {
  tracking_ = true;
  if (seen_valid_) {
    // Typed characters that the last frame did not draw give their room up.
    for (auto& entry : styles_) {
      StyleGlyphs& glyphs = entry.second;  // a lambda below takes it
      std::erase_if(glyphs.chars, [&](const Char& c) {
        if (!c.typed || glyphs.seen.test(c.codepoint)) return false;
        glyphs.typed.reset(c.codepoint);
        glyphs.noted.reset(c.codepoint);
        return true;
      });
    }
    if (!over_room(build_once())) return;
  }
  // Per style, the typed characters past its count go first, newest first.
  for (auto& entry : styles_) {
    StyleGlyphs& glyphs = entry.second;  // a lambda below takes it
    const auto untyped = static_cast<std::size_t>(std::count_if(
        glyphs.chars.begin(), glyphs.chars.end(), [](const Char& c) { return !c.typed; }));
    std::size_t room = MAX_STYLE_GLYPHS > untyped ? MAX_STYLE_GLYPHS - untyped : 0;
    std::erase_if(glyphs.chars, [&](const Char& c) {
      if (!c.typed) return false;
      if (room > 0) {
        --room;
        return false;
      }
      glyphs.typed.reset(c.codepoint);
      glyphs.refused.set(c.codepoint);
      glyphs.replaces = true;
      return true;
    });
  }
  if (build_once()) return;
  // Then the texture's size: the most typed characters that fit, found by bisection; only
  // where the program's own texts alone do not fit, theirs too.
  for (const bool untyped_too : {false, true}) {
    std::vector<std::uint64_t> orders;
    for (const auto& [style, glyphs] : styles_)
      for (const Char& c : glyphs.chars)
        if (c.typed || untyped_too) orders.push_back(c.order);
    std::sort(orders.begin(), orders.end());
    const auto cut_at = [&](std::size_t kept) {
      return Cut{kept < orders.size() ? orders[kept] : UINT64_MAX, untyped_too};
    };
    std::size_t fits = 0;  // not known to fit, but the least there is to try
    std::size_t too_many = orders.size();
    // Most often the atlas was full and a few characters were typed since: those before them
    // fit, and only the few are bisected.
    const auto before = static_cast<std::size_t>(
        std::lower_bound(orders.begin(), orders.end(), built_order_) - orders.begin());
    if (!untyped_too && before > 0 && before < orders.size() && build_once(cut_at(before)))
      fits = before;
    while (fits + 1 < too_many) {
      const std::size_t middle = fits + (too_many - fits) / 2;
      if (build_once(cut_at(middle))) {
        fits = middle;
      } else {
        too_many = middle;
      }
    }
    refuse_from(cut_at(fits));
    if (build_once()) return;
  }
}

void FontAtlas::build() {
  bool built = build_once();
  if (over_room(built)) {
    build_within_room();
    built = atlas_.IsBuilt();
  }
  if (built && replace_undrawn()) build_once();
  if (!atlas_.IsBuilt() && holds_file_fonts(set_)) {
    // A font that opened but could not be rasterized: fall back to the built-in set.
    cache_.clear();
    set_ = default_font_set();
    build();
    return;
  }
  cache_.forget_unused();
  settled_texts_.clear();  // what the build refused or gave up is asked for afresh
  built_order_ = asked_;
  built_pixels_ = pixels_;
  missing_ = false;
  // The rasterized glyphs are all the toolkit needs until the next build, which adds the
  // fonts afresh from the set; the program's own font pages that were read go back.
  atlas_.ClearInputData();
  config_fonts_.clear();
  for (const auto& [name, data] : set_.font_data) release_read_pages(data);
}

bool FontAtlas::replace_undrawn() {
  bool any = false;
  for (auto& entry : styles_) {
    StyleGlyphs& glyphs = entry.second;  // a lambda below takes it
    if (glyphs.replaces || glyphs.font == nullptr) continue;
    const bool undrawn = std::any_of(glyphs.chars.begin(), glyphs.chars.end(), [&](const Char& c) {
      return glyphs.font->FindGlyphNoFallback(c.codepoint) == nullptr;
    });
    if (undrawn) glyphs.replaces = any = true;
  }
  return any;
}

bool FontAtlas::build_once() { return build_once(Cut{}); }

bool FontAtlas::build_once(const Cut& cut) {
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
    bool cut_any = false;  // what is left out shows as U+FFFD
    for (const Char& c : glyphs->chars) {
      if (cut.leaves_out(c)) {
        cut_any = true;
      } else {
        builder.AddChar(c.codepoint);
      }
    }
    if (glyphs->replaces || cut_any) builder.AddChar(REPLACEMENT_CHARACTER);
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

  config_fonts_.clear();
  for (std::size_t index = 0; index < order.size(); ++index) {
    auto& [style, glyphs] = order[index];

    ImFontConfig config;
    config.SizePixels = style->size * pixels_;
    config.GlyphRanges = glyphs->ranges.Data;
    config.FontBuilderFlags = style->strong ? ImGuiFreeTypeBuilderFlags_Bold : 0;
    // The rasterizer reads each configuration's font from config_fonts_; the toolkit only
    // asks for some data, which it would copy unless told that it owns it (it is told
    // otherwise right after, and never reads it).
    config.FontDataOwnedByAtlas = true;
    ImFont* font = nullptr;
    for (const FontData* data : fonts[index]) {
      config.FontData = const_cast<FontData*>(data);
      config.FontDataSize = sizeof(FontData);
      config.FontNo = data->face_index;
      config.MergeMode = font != nullptr;  // a later font only adds the glyphs still missing
      font = atlas_.AddFont(&config);
      atlas_.ConfigData.back().FontDataOwnedByAtlas = false;
      config_fonts_.push_back(data);
    }
    if (!font) {  // no usable font at all: the toolkit's own, which it owns
      ImFontConfig fallback;
      fallback.SizePixels = config.SizePixels;
      fallback.GlyphRanges = config.GlyphRanges;
      font = atlas_.AddFontDefault(&fallback);
      const ImFontConfig& added = atlas_.ConfigData.back();
      toolkit_font_ = FontData{};
      toolkit_font_.bytes = {static_cast<const unsigned char*>(added.FontData),
                             static_cast<std::size_t>(added.FontDataSize)};
      config_fonts_.push_back(&toolkit_font_);
    }
    glyphs->font = font;
  }

  if (!rasterize_atlas(atlas_, config_fonts_, faces, cache_)) return true;  // build() falls back
  return atlas_.TexWidth <= max_texture_ && atlas_.TexHeight <= max_texture_;
}

std::u32string FontAtlas::missing_glyphs(std::string_view text, const FontStyle& style) const {
  const std::u32string chars = characters_of(text);
  const std::u32string drawn = drawn_as(text, style);
  std::u32string missing;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (c == U'\n' || c == U'\r' || drawn[i] == c) continue;
    if (missing.find(c) == std::u32string::npos) missing.push_back(c);
  }
  return missing;
}

std::u32string FontAtlas::drawn_as(std::string_view text, const FontStyle& style) const {
  const ImFont* font = built_font(style);
  if (!font) font = nearest(style);
  std::u32string drawn = characters_of(text);
  for (char32_t& c : drawn) {
    const ImFontGlyph* glyph = c <= IM_UNICODE_CODEPOINT_MAX
                                   ? font->FindGlyph(static_cast<ImWchar>(c))
                                   : font->FallbackGlyph;
    c = glyph != nullptr ? static_cast<char32_t>(glyph->Codepoint) : U'\0';
  }
  return drawn;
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
