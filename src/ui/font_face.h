#pragma once
// The owners of FreeType's handles: a library instance, and a face of a FontData read from its
// bytes in memory or through a stream over its file (FreeType keeps the stream for as long as
// the face lives, and the face owns it). Every FreeType face of the layer is one of these.
// Internal to the layer: nothing outside src/ui includes this header.

#include <memory>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "ui/font_set.h"

namespace ui {

struct FreeTypeLibraryDeleter {
  void operator()(FT_Library library) const noexcept { FT_Done_FreeType(library); }
};
using FreeTypeLibrary = std::unique_ptr<FT_LibraryRec_, FreeTypeLibraryDeleter>;

// A new library instance, or none when FreeType cannot start one.
FreeTypeLibrary new_freetype_library();

class FontFace {
 public:
  FontFace() noexcept;
  // Face `index` of `font` (-1: only the file's face count in num_faces); empty when FreeType
  // cannot open it, or its file could not be read. `font`'s bytes must outlive the face; its
  // file is kept by the face.
  FontFace(FT_Library library, const FontData& font, FT_Long index);
  ~FontFace();
  FontFace(FontFace&& other) noexcept;
  FontFace& operator=(FontFace&& other) noexcept;
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  FT_Face get() const { return face_; }
  FT_Face operator->() const { return face_; }
  explicit operator bool() const { return face_ != nullptr; }

  struct Stream;  // what FreeType reads the face's file through; the .cpp's own

 private:
  void reset() noexcept;

  FT_Face face_ = nullptr;
  std::unique_ptr<Stream> stream_;  // outlives face_, which reads through it
};

}  // namespace ui
