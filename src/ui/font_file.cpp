/*
 * Opens a font file once and serves reads at given offsets, with one implementation for Windows
 * and one for POSIX systems. open() hands out a shared const object only for a disk or regular
 * file, and that object keeps the handle until its destructor closes it. Each read carries its own
 * offset, so callers share no file position. A failure shows only as a count smaller than the
 * buffer.
 */
#include "ui/font_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>
#endif

namespace ui {

#if defined(_WIN32)

namespace {

// A view of a file on a network share faults when the share goes away; on a local disk only a
// failing disk could make it fault.
bool on_local_disk(const std::string& path) {
  char volume[MAX_PATH] = {};
  // GetDriveTypeA wants a volume's root, not a file's path. A failed lookup counts as not local,
  // which merely means no view.
  if (GetVolumePathNameA(path.c_str(), volume, MAX_PATH) == 0) return false;
  const UINT type = GetDriveTypeA(volume);
  return type == DRIVE_FIXED || type == DRIVE_RAMDISK;
}

}  // namespace

std::shared_ptr<const FontFile> FontFile::open(const std::string& path) {
  // Others may go on writing, renaming or deleting the file: reads then fail or come up short.
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;  // a directory, too
  LARGE_INTEGER size{};
  if (GetFileType(handle) != FILE_TYPE_DISK || GetFileSizeEx(handle, &size) == 0) {
    CloseHandle(handle);
    return nullptr;
  }
  // From here the object owns the handle, so later steps must not close it.
  auto file = std::shared_ptr<FontFile>(new FontFile(reinterpret_cast<std::intptr_t>(handle), path,
                                                     static_cast<std::uint64_t>(size.QuadPart)));
  // An empty file cannot be mapped. If mapping or viewing fails, view_ stays null and read() uses
  // ReadFile.
  if (size.QuadPart > 0 && on_local_disk(path)) {
    if (HANDLE mapping = CreateFileMappingW(handle, nullptr, PAGE_READONLY, 0, 0, nullptr)) {
      file->view_ =
          static_cast<const unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
      CloseHandle(mapping);  // the view keeps the mapping
    }
  }
  return file;
}

FontFile::~FontFile() {
  if (view_ != nullptr) UnmapViewOfFile(view_);
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::size_t FontFile::read(std::uint64_t offset, std::span<unsigned char> out) const {
  if (view_ != nullptr) {
    // Keeps size_ - offset from wrapping: with size 1000, offset 990 and a 64-byte buffer, 10
    // bytes are copied.
    if (offset >= size_) return 0;
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - offset));
    std::memcpy(out.data(), view_ + offset, count);
    return count;
  }
  std::size_t done = 0;
  while (done < out.size()) {
    OVERLAPPED at{};
    const std::uint64_t from = offset + done;
    // The offset goes in as two 32-bit halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(from & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    // ReadFile counts in a DWORD, so larger requests take several rounds of at most 1 GiB.
    const auto want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
    DWORD got = 0;
    if (ReadFile(reinterpret_cast<HANDLE>(handle_), out.data() + done, want, &got, &at) == 0 ||
        got == 0)
      break;
    done += got;
  }
  return done;
}

#else

std::shared_ptr<const FontFile> FontFile::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  // Asks the open descriptor, not the path, so type and size belong to the file actually opened.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::shared_ptr<const FontFile>(
      new FontFile(fd, path, static_cast<std::uint64_t>(info.st_size)));
}

FontFile::~FontFile() { ::close(static_cast<int>(handle_)); }

std::size_t FontFile::read(std::uint64_t offset, std::span<unsigned char> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    // pread may return less than asked, so the loop goes on from offset + done.
    const ssize_t got = pread(static_cast<int>(handle_), out.data() + done, out.size() - done,
                              static_cast<off_t>(offset + done));
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      // A signal interrupted the call before any byte arrived; done is unchanged, so the same
      // range is asked for again.
      continue;
    } else {
      break;  // the file's end, or an error
    }
  }
  return done;
}

#endif

FontFile::FontFile(std::intptr_t handle, std::string path, std::uint64_t size)
    : handle_(handle), path_(std::move(path)), size_(size) {}

}  // namespace ui
