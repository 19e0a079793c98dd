#include "ui/font_set.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "ui/font_face.h"
#include "ui/font_file.h"

#include FT_TRUETYPE_TABLES_H

#if __has_include(<sys/mman.h>)
#include <unistd.h>

#include <sys/mman.h>
#define QUILLMERE_HAVE_MMAP 1
#endif

// Generated at build time from the font files named in CMakeLists.txt, which names them.
// NOLINTBEGIN(readability-identifier-naming)
extern const unsigned char embedded_sans_font[];
extern const std::size_t embedded_sans_font_size;
extern const unsigned char embedded_mono_font[];
extern const std::size_t embedded_mono_font_size;
// NOLINTEND(readability-identifier-naming)

namespace ui {
namespace {

// The bit of the OS/2 table's first code page field that stands for `code_page`, or none.
std::optional<int> code_page_bit(int code_page) {
  switch (code_page) {
    case 932:
      return 17;
    case 936:
      return 18;
    case 949:
      return 19;
    case 950:
      return 20;
    default:
      return std::nullopt;
  }
}

}  // namespace

FontData FontData::from_bytes(std::vector<unsigned char> bytes, int face_index) {
  auto held = std::make_shared<const std::vector<unsigned char>>(std::move(bytes));
  FontData data;
  data.bytes = *held;
  data.keeper = std::move(held);
  data.face_index = face_index;
  return data;
}

std::optional<FontData> open_font_file(const std::string& path, int face_index) {
  std::shared_ptr<const FontFile> file = FontFile::open(path);
  if (!file) return std::nullopt;
  FontData data;
  data.file = std::move(file);
  data.face_index = face_index;
  return data;
}

namespace {

bool is_usable_face(const FontFace& face) {
  return face && face->num_glyphs > 0 && FT_Select_Charmap(face.get(), FT_ENCODING_UNICODE) == 0;
}

}  // namespace

bool is_usable_font(const FontData& font) {
  const FreeTypeLibrary library = new_freetype_library();
  if (!library || font.face_index < 0) return false;
  return is_usable_face(FontFace(library.get(), font, font.face_index));
}

std::optional<int> face_for_code_page(const FontData& font, int code_page, int likely) {
  const std::optional<int> bit = code_page_bit(code_page);
  const FreeTypeLibrary library = new_freetype_library();
  if (!bit || !library) return std::nullopt;
  const FontFace count(library.get(), font, -1);
  if (!count) return std::nullopt;
  const auto is_for_code_page = [&](FT_Long index) {
    const FontFace face(library.get(), font, index);
    const auto* os2 =
        face ? static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face.get(), FT_SFNT_OS2)) : nullptr;
    return os2 != nullptr && os2->version != 0xFFFF && (os2->ulCodePageRange1 >> *bit & 1) != 0 &&
           is_usable_face(face);
  };
  const bool has_likely = likely >= 0 && likely < count->num_faces;
  if (has_likely && is_for_code_page(likely)) return likely;
  for (FT_Long i = 0; i < count->num_faces; ++i)
    if ((!has_likely || i != likely) && is_for_code_page(i)) return static_cast<int>(i);
  return std::nullopt;
}

void release_read_pages(const FontData& font) {
#if defined(QUILLMERE_HAVE_MMAP)
  if (!font.mapped || font.bytes.empty()) return;
  // Pages of the program's file never written to: dropping them loses nothing. Only whole
  // pages go; the embedded fonts share their first and last with other read-only data.
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t skip =
      (page - reinterpret_cast<std::uintptr_t>(font.bytes.data()) % page) % page;
  if (font.bytes.size() <= skip) return;
  const std::size_t length = (font.bytes.size() - skip) / page * page;
  if (length > 0)
    madvise(const_cast<unsigned char*>(font.bytes.data() + skip), length, MADV_DONTNEED);
#else
  (void)font;
#endif
}

FontSet default_font_set() {
  FontSet set;
  set.font_data["sans"].bytes = {embedded_sans_font, embedded_sans_font_size};
  set.font_data["mono"].bytes = {embedded_mono_font, embedded_mono_font_size};
#if defined(QUILLMERE_HAVE_MMAP)
  // Read-only data of the program's file, which the system maps like any other file.
  set.font_data["sans"].mapped = true;
  set.font_data["mono"].mapped = true;
#endif
  set.families[Family::proportional] = {"sans"};
  set.families[Family::monospace] = {"mono"};
  return set;
}

}  // namespace ui
