#pragma once
// The marks that the test libraries preloaded into a program under test leave for the test: one
// line per step, appended to the file named by QUILLMERE_HOLD_MARK (nothing without it), and
// the test's go-ahead, the same name with ".go", that a held step may wait for.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

namespace hold_mark {

inline void mark(std::string_view line) {
  const char* path = std::getenv("QUILLMERE_HOLD_MARK");
  if (path == nullptr) return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write per line: the marks of a dying process are whole or absent.
  [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
  close(fd);
}

// Waits until the test has made the go-ahead file, for at most `limit`.
inline void wait_for_go(std::chrono::milliseconds limit) {
  const char* path = std::getenv("QUILLMERE_HOLD_MARK");
  if (path == nullptr) return;
  const std::string go = std::string(path) + ".go";
  const auto until = std::chrono::steady_clock::now() + limit;
  while (access(go.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace hold_mark
