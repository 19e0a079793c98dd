#include "ui/font_set.h"

#include <cstddef>

// Generated at build time from the font files named in CMakeLists.txt, which names them.
// NOLINTBEGIN(readability-identifier-naming)
extern const unsigned char embedded_sans_font[];
extern const std::size_t embedded_sans_font_size;
extern const unsigned char embedded_mono_font[];
extern const std::size_t embedded_mono_font_size;
// NOLINTEND(readability-identifier-naming)

namespace ui {

FontSet default_font_set() {
  FontSet set;
  set.font_data["sans"].builtin = {embedded_sans_font, embedded_sans_font_size};
  set.font_data["mono"].builtin = {embedded_mono_font, embedded_mono_font_size};
  set.families[Family::proportional] = {"sans"};
  set.families[Family::monospace] = {"mono"};
  return set;
}

}  // namespace ui
