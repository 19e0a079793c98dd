#include "ui/font_face.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "ui/font_file.h"

namespace ui {

// FreeType's stream record and the file it reads. FreeType asks for a few bytes at a time (a
// table's entry, a glyph's outline), over a thousand times for the first frame's CJK glyphs:
// a read within a block comes from the few blocks read last, only a miss or a larger read
// is a read of the file. A face is used by one thread at a time, and so is its stream.
struct FontFace::Stream {
  static constexpr std::size_t BLOCK_SIZE = 4096;
  struct Block {
    std::uint64_t index = std::numeric_limits<std::uint64_t>::max();  // none yet
    std::size_t size = 0;  // short at the file's end or after a failed read
    std::array<unsigned char, BLOCK_SIZE> bytes{};
  };

  FT_StreamRec record{};
  std::shared_ptr<const FontFile> file;
  std::array<Block, 4> blocks;  // the most recently used first

  unsigned long read(std::uint64_t offset, unsigned char* out, std::size_t count) {
    if (count > BLOCK_SIZE) return file->read(offset, {out, count});
    std::size_t done = 0;
    while (done < count) {
      const std::uint64_t at = offset + done;
      const Block& block = block_holding(at / BLOCK_SIZE);
      const auto within = static_cast<std::size_t>(at % BLOCK_SIZE);
      if (within >= block.size) break;
      const std::size_t n = std::min(count - done, block.size - within);
      std::memcpy(out + done, block.bytes.data() + within, n);
      done += n;
    }
    return done;
  }

 private:
  const Block& block_holding(std::uint64_t index) {
    auto found = std::ranges::find(blocks, index, &Block::index);
    if (found == blocks.end()) {
      found = blocks.end() - 1;  // the least recently used gives way
      found->index = index;
      found->size = file->read(index * BLOCK_SIZE, found->bytes);
    }
    std::rotate(blocks.begin(), found, found + 1);
    return blocks.front();
  }
};

namespace {

// FreeType's read callback: with `count` 0 a seek, which fails (non-zero) past the end.
unsigned long read_stream(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                          unsigned long count) {
  if (count == 0) return offset > stream->size ? 1 : 0;
  return static_cast<FontFace::Stream*>(stream->descriptor.pointer)->read(offset, buffer, count);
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
    record.descriptor.pointer = stream_.get();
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
