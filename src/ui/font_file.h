#pragma once
// A font file opened for reading at any offset, as FreeType asks for a face's tables and
// glyphs. The file is read where it lies, never mapped: a file that shrinks or fails while it
// is open gives short reads, which FreeType reports as errors, instead of a fault on a page
// that is no longer there. On Windows a file on a local disk is read through a read-only view
// instead: Windows refuses to shrink a file while a view of it exists, and a read is then a
// copy from memory rather than a system call each (FreeType makes thousands). Reads may come
// from any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace ui {

class FontFile {
 public:
  // The file at `path`; none when it cannot be opened for reading or is no regular file (a
  // directory, say).
  static std::shared_ptr<const FontFile> open(const std::string& path);

  ~FontFile();
  FontFile(const FontFile&) = delete;
  FontFile& operator=(const FontFile&) = delete;

  const std::string& path() const { return path_; }
  // The size the file had when it was opened.
  std::uint64_t size() const { return size_; }
  // Reads up to `out.size()` bytes from `offset` on; how many it read, fewer at the file's
  // current end or after an I/O error.
  std::size_t read(std::uint64_t offset, std::span<unsigned char> out) const;

 private:
  FontFile(std::intptr_t handle, std::string path, std::uint64_t size);

  std::intptr_t handle_;                 // a file descriptor, or a Windows file handle
  const unsigned char* view_ = nullptr;  // Windows: the whole file mapped read-only, or none
  std::string path_;
  std::uint64_t size_;
};

}  // namespace ui
