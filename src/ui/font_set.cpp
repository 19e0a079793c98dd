#include "ui/font_set.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "ui/atlas_rasterizer.h"

#if __has_include(<sys/mman.h>)
#include <fcntl.h>
#include <unistd.h>

#include <sys/mman.h>
#include <sys/stat.h>
#define QUILLMERE_HAVE_MMAP 1
#elif defined(_WIN32)
#include <windows.h>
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

#if defined(QUILLMERE_HAVE_MMAP)
struct Mapping {
  void* address = nullptr;
  std::size_t size = 0;
  Mapping(void* a, std::size_t s) : address(a), size(s) {}
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() { munmap(address, size); }
};

struct FileDescriptor {
  int fd = -1;
  explicit FileDescriptor(int f) : fd(f) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd >= 0) close(fd);
  }
};
#elif defined(_WIN32)
struct View {
  const void* address;
  explicit View(const void* a) : address(a) {}
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  ~View() { UnmapViewOfFile(address); }
};

struct HandleCloser {
  void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

std::wstring utf16_of(const std::string& text) {
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}
#endif

struct LibraryDeleter {
  void operator()(FT_Library library) const noexcept { FT_Done_FreeType(library); }
};
struct FaceDeleter {
  void operator()(FT_Face face) const noexcept { FT_Done_Face(face); }
};
using Library = std::unique_ptr<FT_LibraryRec_, LibraryDeleter>;
using Face = std::unique_ptr<FT_FaceRec_, FaceDeleter>;

Library new_library() {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return nullptr;
  return Library(library);
}

// Face `index` of `bytes` (-1: only the face count), or none.
Face open_face(FT_Library library, std::span<const unsigned char> bytes, FT_Long index) {
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), index, &face) !=
      0)
    return nullptr;
  return Face(face);
}

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// The whole file read into memory, or none when it cannot be opened or read to its end.
std::optional<FontData> read_font_file(const std::string& path, int face_index) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  std::vector<unsigned char> bytes;
  unsigned char chunk[1 << 16];
  while (true) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < sizeof chunk) break;
  }
  if (std::ferror(file.get())) return std::nullopt;
  return FontData::from_bytes(std::move(bytes), face_index);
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

std::optional<FontData> map_font_file(const std::string& path, int face_index) {
#if defined(QUILLMERE_HAVE_MMAP)
  const FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return std::nullopt;
  struct stat info {};
  if (fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const auto size = static_cast<std::size_t>(info.st_size);
  if (size == 0) return FontData{.face_index = face_index};
  void* address = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.fd, 0);
  if (address != MAP_FAILED) {
    auto mapping = std::make_shared<const Mapping>(address, size);
    FontData data;
    data.bytes = {static_cast<const unsigned char*>(address), size};
    data.keeper = std::move(mapping);
    data.face_index = face_index;
    data.mapped = true;
    return data;
  }
#elif defined(_WIN32)
  // Reading a system CJK collection whole (some 20 MB) costs tens of milliseconds before the
  // window opens; mapped, only the pages FreeType reads come in.
  const Handle file(CreateFileW(utf16_of(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return std::nullopt;
  LARGE_INTEGER size{};
  // A directory does not open without backup semantics; a device is no disk file.
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.get(), &size))
    return std::nullopt;
  if (size.QuadPart == 0) return FontData{.face_index = face_index};
  const Handle mapping(CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (mapping) {
    if (const void* address = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0)) {
      FontData data;
      data.bytes = {static_cast<const unsigned char*>(address),
                    static_cast<std::size_t>(size.QuadPart)};
      data.keeper = std::make_shared<const View>(address);
      data.face_index = face_index;
      data.mapped = true;
      return data;
    }
  }
#endif
  return read_font_file(path, face_index);
}

bool is_usable_font(std::span<const unsigned char> bytes, int face_index) {
  FontFaces faces;
  return faces.face(bytes, face_index) != nullptr;
}

std::optional<int> face_of_family(std::span<const unsigned char> bytes, std::string_view family,
                                  int likely) {
  if (bytes.empty()) return std::nullopt;
  const Library library = new_library();
  if (!library) return std::nullopt;
  const Face count = open_face(library.get(), bytes, -1);
  if (!count) return std::nullopt;
  const auto is_family = [&](FT_Long index) {
    const Face face = open_face(library.get(), bytes, index);
    return face && face->family_name != nullptr && family == face->family_name;
  };
  const bool has_likely = likely >= 0 && likely < count->num_faces;
  if (has_likely && is_family(likely)) return likely;
  for (FT_Long i = 0; i < count->num_faces; ++i)
    if ((!has_likely || i != likely) && is_family(i)) return static_cast<int>(i);
  return std::nullopt;
}

void release_read_pages(const FontData& font) {
#if defined(QUILLMERE_HAVE_MMAP)
  if (!font.mapped || font.bytes.empty()) return;
  // A private mapping never written to: dropping its pages loses nothing. Only whole pages
  // go; the embedded fonts share their first and last with other read-only data.
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t skip =
      (page - reinterpret_cast<std::uintptr_t>(font.bytes.data()) % page) % page;
  if (font.bytes.size() <= skip) return;
  const std::size_t length = (font.bytes.size() - skip) / page * page;
  if (length > 0)
    madvise(const_cast<unsigned char*>(font.bytes.data() + skip), length, MADV_DONTNEED);
#elif defined(_WIN32)
  // Unlocking pages that were never locked takes them out of the working set; a mapped file's
  // pages stay in the system's file cache.
  if (!font.mapped || font.bytes.empty()) return;
  VirtualUnlock(const_cast<unsigned char*>(font.bytes.data()), font.bytes.size());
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
