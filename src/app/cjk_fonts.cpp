#include "app/cjk_fonts.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#if defined(QUILLMERE_HAVE_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#endif

#include "app/fixed_texts.h"

namespace app {
namespace {

// The characters the window must be able to draw: every fixed text, concatenated.
std::string fixed_text_glyphs() {
  std::string glyphs;
  for (std::string_view text : fixed_texts()) glyphs += text;
  return glyphs;
}

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// The whole file, or none when it cannot be opened or read to its end. A directory opens on
// some systems but fails on the first read, so it is no font either.
std::optional<std::vector<unsigned char>> read_whole_file(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  std::vector<unsigned char> bytes;
  std::error_code size_error;
  const std::uintmax_t size = std::filesystem::file_size(path, size_error);
  if (!size_error) bytes.reserve(static_cast<std::size_t>(size));
  unsigned char chunk[1 << 16];
  while (true) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < sizeof chunk) break;
  }
  if (std::ferror(file.get())) return std::nullopt;
  return bytes;
}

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
  const std::string text = fixed_text_glyphs();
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
  return chars;
}

// The best scalable font that fontconfig knows for Traditional Chinese and that covers every
// fixed text, read whole. A private configuration keeps fontconfig's caches out of the
// process once the file is chosen.
std::optional<FontFile> fontconfig_cjk_font() {
  std::unique_ptr<FcConfig, ConfigDeleter> config(FcInitLoadConfigAndFonts());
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
    if (auto bytes = read_whole_file(reinterpret_cast<const char*>(file))) {
      // The upper 16 bits name a variable font's instance; the face is the lower part.
      return FontFile{std::move(*bytes), index & 0xFFFF};
    }
  }
  return std::nullopt;
}
#endif

}  // namespace

std::optional<FontFile> read_first_font_file(std::span<const std::string_view> paths) {
  for (std::string_view path : paths) {
    if (auto bytes = read_whole_file(std::string(path))) return FontFile{std::move(*bytes), 0};
  }
  return std::nullopt;
}

std::optional<FontFile> find_cjk_font_file() {
  if (auto font = read_first_font_file(CJK_FONT_PATHS)) return font;
#if defined(QUILLMERE_HAVE_FONTCONFIG)
  return fontconfig_cjk_font();
#else
  return std::nullopt;
#endif
}

ui::FontSet with_cjk_font(ui::FontSet set, FontFile font) {
  ui::FontData data;
  data.owned = std::move(font.bytes);
  data.face_index = font.face_index;
  set.font_data.insert_or_assign("cjk", std::move(data));
  auto& proportional = set.families[ui::Family::proportional];
  proportional.insert(proportional.begin(), "cjk");
  set.families[ui::Family::monospace].push_back("cjk");
  return set;
}

ui::FontSet cjk_font_set(std::optional<FontFile> found) {
  ui::FontSet set = ui::default_font_set();
  set.glyphs += fixed_text_glyphs();
  if (!found || !ui::is_usable_font(found->bytes, found->face_index)) return set;
  return with_cjk_font(std::move(set), std::move(*found));
}

ui::FontSet cjk_font_set() { return cjk_font_set(find_cjk_font_file()); }

void install_cjk_fonts(ui::Context& ctx) { ctx.set_fonts(cjk_font_set()); }

}  // namespace app
