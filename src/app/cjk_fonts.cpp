#include "app/cjk_fonts.h"

#include <memory>
#include <string>
#include <utility>

#if defined(QUILLMERE_HAVE_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#endif

#include "app/fixed_texts.h"

namespace app {
namespace {

#if defined(QUILLMERE_HAVE_FONTCONFIG)
struct ConfigDeleter {
  void operator()(FcConfig* config) const noexcept { FcConfigDestroy(config); }
};
struct PatternDeleter {
  void operator()(FcPattern* pattern) const noexcept { FcPatternDestroy(pattern); }
};
struct FontSetDeleter {
  void operator()(FcFontSet* set) const noexcept { FcFontSetDestroy(set); }
};
struct CharSetDeleter {
  void operator()(FcCharSet* set) const noexcept { FcCharSetDestroy(set); }
};

// Every character of the fixed texts, as fontconfig's character set.
std::unique_ptr<FcCharSet, CharSetDeleter> fixed_text_charset() {
  std::unique_ptr<FcCharSet, CharSetDeleter> chars(FcCharSetCreate());
  for (std::string_view text : fixed_texts()) {
    const auto* at = reinterpret_cast<const FcChar8*>(text.data());
    int left = static_cast<int>(text.size());
    while (left > 0) {
      FcChar32 c = 0;
      const int used = FcUtf8ToUcs4(at, &c, left);
      if (used <= 0) break;
      FcCharSetAddChar(chars.get(), c);
      at += used;
      left -= used;
    }
  }
  return chars;
}

// The configuration of `config_xml`, or the system's when it is empty, with its fonts listed.
std::unique_ptr<FcConfig, ConfigDeleter> load_config(const std::string& config_xml) {
  if (config_xml.empty())
    return std::unique_ptr<FcConfig, ConfigDeleter>(FcInitLoadConfigAndFonts());
  std::unique_ptr<FcConfig, ConfigDeleter> config(FcConfigCreate());
  if (!config ||
      FcConfigParseAndLoadFromMemory(
          config.get(), reinterpret_cast<const FcChar8*>(config_xml.c_str()), FcTrue) != FcTrue ||
      FcConfigBuildFonts(config.get()) != FcTrue)
    return nullptr;
  return config;
}

// A private configuration keeps fontconfig's caches out of the process once the file is
// chosen.
std::optional<ui::FontData> fontconfig_match(const std::string& config_xml) {
  const std::unique_ptr<FcConfig, ConfigDeleter> config = load_config(config_xml);
  if (!config) return std::nullopt;
  std::unique_ptr<FcPattern, PatternDeleter> pattern(
      FcNameParse(reinterpret_cast<const FcChar8*>(":lang=zh-tw:scalable=true")));
  if (!pattern) return std::nullopt;
  FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcFontSet, FontSetDeleter> fonts(
      FcFontSort(config.get(), pattern.get(), FcFalse, nullptr, &result));
  if (!fonts) return std::nullopt;
  const auto needed = fixed_text_charset();
  for (int i = 0; i < fonts->nfont; ++i) {
    FcPattern* font = fonts->fonts[i];
    FcLangSet* langs = nullptr;
    FcCharSet* chars = nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetLangSet(font, FC_LANG, 0, &langs) != FcResultMatch ||
        FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("zh-tw")) != FcLangEqual) {
      continue;
    }
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch ||
        FcCharSetIsSubset(needed.get(), chars) != FcTrue) {
      continue;
    }
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    // The upper 16 bits name a variable font's instance; the face is the lower part.
    if (auto font = ui::open_font_file(reinterpret_cast<const char*>(file), index & 0xFFFF))
      return font;
  }
  return std::nullopt;
}
#endif

}  // namespace

std::optional<ui::FontData> read_first_font_file(std::span<const std::string_view> paths) {
  for (std::string_view path : paths) {
    if (auto font = ui::open_font_file(std::string(path))) return font;
  }
  return std::nullopt;
}

std::optional<ui::FontData> traditional_chinese_face(ui::FontData font, int likely) {
  // A face found by its code page was opened and checked already: a CJK face costs
  // milliseconds to open, and the start of the window waits for it.
  if (const std::optional<int> face =
          ui::face_for_code_page(font, TRADITIONAL_CHINESE_CODE_PAGE, likely)) {
    font.face_index = *face;
    return font;
  }
  if (!ui::is_usable_font(font)) return std::nullopt;
  return font;
}

std::optional<ui::FontData> fontconfig_cjk_font(const std::string& config_xml) {
#if defined(QUILLMERE_HAVE_FONTCONFIG)
  return fontconfig_match(config_xml);
#else
  (void)config_xml;
  return std::nullopt;
#endif
}

std::optional<ui::FontData> find_cjk_font_file(const CjkFontLookup& lookup) {
  if (std::optional<ui::FontData> font = read_first_font_file(lookup.fixed_paths))
    return traditional_chinese_face(std::move(*font), 0);
  // Cheaper than asking fontconfig, which loads its whole configuration and cache first.
  for (std::string_view path : lookup.noto_paths) {
    std::optional<ui::FontData> font = ui::open_font_file(std::string(path));
    if (!font) continue;
    if (const std::optional<int> face =
            ui::face_for_code_page(*font, TRADITIONAL_CHINESE_CODE_PAGE, NOTO_TC_FACE)) {
      font->face_index = *face;
      return font;
    }
  }
  if (!lookup.system_match) return std::nullopt;
  // Every face of a collection for several regions covers zh-tw: the match may be the first
  // face, another region's.
  std::optional<ui::FontData> matched = lookup.system_match();
  if (!matched) return std::nullopt;
  const int face = matched->face_index;
  return traditional_chinese_face(std::move(*matched), face);
}

ui::FontSet with_cjk_font(ui::FontSet set, ui::FontData font) {
  set.font_data.insert_or_assign("cjk", std::move(font));
  auto& proportional = set.families[ui::Family::proportional];
  proportional.insert(proportional.begin(), "cjk");
  set.families[ui::Family::monospace].push_back("cjk");
  return set;
}

ui::FontSet cjk_font_set(std::optional<ui::FontData> found) {
  ui::FontSet set = ui::default_font_set();
  if (!found || !ui::is_usable_font(*found)) return set;
  return with_cjk_font(std::move(set), std::move(*found));
}

ui::FontSet cjk_font_set() {
  std::optional<ui::FontData> found = find_cjk_font_file();
  if (!found) return ui::default_font_set();
  return with_cjk_font(ui::default_font_set(), std::move(*found));
}

void install_cjk_fonts(ui::Context& ctx) { ctx.set_fonts(cjk_font_set()); }

}  // namespace app
