#include "ui/font_set.h"

#include <cstddef>
#include <memory>

#include <ft2build.h>
#include FT_FREETYPE_H

// Generated at build time from the font files named in CMakeLists.txt, which names them.
// NOLINTBEGIN(readability-identifier-naming)
extern const unsigned char embedded_sans_font[];
extern const std::size_t embedded_sans_font_size;
extern const unsigned char embedded_mono_font[];
extern const std::size_t embedded_mono_font_size;
// NOLINTEND(readability-identifier-naming)

namespace ui {
namespace {

struct LibraryDeleter {
  void operator()(FT_Library library) const noexcept { FT_Done_FreeType(library); }
};
struct FaceDeleter {
  void operator()(FT_Face face) const noexcept { FT_Done_Face(face); }
};

}  // namespace

bool is_usable_font(std::span<const unsigned char> bytes, int face_index) {
  if (bytes.empty()) return false;
  FT_Library raw_library = nullptr;
  if (FT_Init_FreeType(&raw_library) != 0) return false;
  const std::unique_ptr<FT_LibraryRec_, LibraryDeleter> library(raw_library);
  FT_Face raw_face = nullptr;
  if (FT_New_Memory_Face(library.get(), bytes.data(), static_cast<FT_Long>(bytes.size()),
                         face_index, &raw_face) != 0) {
    return false;
  }
  const std::unique_ptr<FT_FaceRec_, FaceDeleter> face(raw_face);
  return face->num_glyphs > 0;
}

FontSet default_font_set() {
  FontSet set;
  set.font_data["sans"].builtin = {embedded_sans_font, embedded_sans_font_size};
  set.font_data["mono"].builtin = {embedded_mono_font, embedded_mono_font_size};
  set.families[Family::proportional] = {"sans"};
  set.families[Family::monospace] = {"mono"};
  return set;
}

}  // namespace ui
