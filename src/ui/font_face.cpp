#include "ui/font_face.h"

#include <utility>

#include "ui/font_file.h"

namespace ui {

// FreeType's stream record and the file it reads. FreeType asks for a few bytes at a time
// (a table's header, a glyph's outline); each read is one positional read of the file.
struct FontFace::Stream {
  FT_StreamRec record{};
  std::shared_ptr<const FontFile> file;
};

namespace {

// FreeType's read callback: with `count` 0 a seek, which fails (non-zero) past the end.
unsigned long read_stream(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                          unsigned long count) {
  const auto* file = static_cast<const FontFile*>(stream->descriptor.pointer);
  if (count == 0) return offset > stream->size ? 1 : 0;
  return file->read(offset, {buffer, count});
}

// The face is closed by FT_Done_Face, the stream by its owner after it.
void close_stream(FT_Stream /*stream*/) {}

}  // namespace

FreeTypeLibrary new_freetype_library() {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return nullptr;
  return FreeTypeLibrary(library);
}

FontFace::FontFace(FT_Library library, const FontData& font, FT_Long index) {
  if (library == nullptr) return;
  FT_Open_Args args{};
  if (font.file) {
    if (font.file->size() == 0) return;
    stream_ = std::make_unique<Stream>();
    stream_->file = font.file;
    FT_StreamRec& record = stream_->record;
    record.size = static_cast<unsigned long>(font.file->size());
    record.descriptor.pointer = const_cast<FontFile*>(font.file.get());
    record.read = read_stream;
    record.close = close_stream;
    args.flags = FT_OPEN_STREAM;
    args.stream = &record;
  } else {
    if (font.bytes.empty()) return;
    args.flags = FT_OPEN_MEMORY;
    args.memory_base = font.bytes.data();
    args.memory_size = static_cast<FT_Long>(font.bytes.size());
  }
  if (FT_Open_Face(library, &args, index, &face_) != 0) {
    face_ = nullptr;
    stream_.reset();
  }
}

FontFace::FontFace() noexcept = default;

FontFace::~FontFace() { reset(); }

FontFace::FontFace(FontFace&& other) noexcept
    : face_(std::exchange(other.face_, nullptr)), stream_(std::move(other.stream_)) {}

FontFace& FontFace::operator=(FontFace&& other) noexcept {
  if (this != &other) {
    reset();
    face_ = std::exchange(other.face_, nullptr);
    stream_ = std::move(other.stream_);
  }
  return *this;
}

void FontFace::reset() noexcept {
  if (face_ != nullptr) FT_Done_Face(face_);
  face_ = nullptr;
  stream_.reset();
}

}  // namespace ui
