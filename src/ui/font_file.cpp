#include "ui/font_file.h"

#include <algorithm>
#include <cerrno>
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
  return std::shared_ptr<const FontFile>(new FontFile(reinterpret_cast<std::intptr_t>(handle), path,
                                                      static_cast<std::uint64_t>(size.QuadPart)));
}

FontFile::~FontFile() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

std::size_t FontFile::read(std::uint64_t offset, std::span<unsigned char> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    OVERLAPPED at{};
    const std::uint64_t from = offset + done;
    at.Offset = static_cast<DWORD>(from & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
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
    const ssize_t got = pread(static_cast<int>(handle_), out.data() + done, out.size() - done,
                              static_cast<off_t>(offset + done));
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else if (got < 0 && errno == EINTR) {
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
