// Preloaded into a program under test, it widens one moment of a download on purpose: the
// first caller of OpenSSL's RAND_status (libcurl's TLS set-up seeds through it) stays inside
// the real function, calling it again and again, for HOLD. A test can then act, e.g. close the
// window, while a worker is certainly using OpenSSL.
//
// It leaves marks in the file named by QUILLMERE_HOLD_MARK, one line each: "held" once the
// hold has begun inside the real function, "released" when it is over, and "clean-up while
// held" when the process's exit-time clean-up (this library's finaliser among it) runs during
// the hold. Without the variable it holds all the same and marks nothing.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include <dlfcn.h>

namespace {

constexpr std::chrono::milliseconds HOLD{5000};
// libcurl is opened with RTLD_LOCAL, so its TLS library is not in the global scope that
// RTLD_NEXT searches: the real function is looked up in the loaded library itself.
constexpr const char* CRYPTO_SONAME = "libcrypto.so.3";

enum Hold : int { not_yet, holding, released };
std::atomic<int> hold{not_yet};

void mark(std::string_view line) {
  const char* path = std::getenv("QUILLMERE_HOLD_MARK");
  if (path == nullptr) return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write per line: the marks of a dying process are whole or absent.
  [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
  close(fd);
}

using RandStatus = int (*)();

RandStatus real_rand_status() {
  void* crypto = dlopen(CRYPTO_SONAME, RTLD_NOW | RTLD_NOLOAD);
  if (crypto == nullptr) return nullptr;
  return reinterpret_cast<RandStatus>(dlsym(crypto, "RAND_status"));
}

// Runs with the libraries' other finalisers when the process ends through exit().
__attribute__((destructor)) void finalise() {
  if (hold.load() == holding) mark("clean-up while held\n");
}

}  // namespace

// The library's own name, which the wrapper must take to stand in for it.
extern "C" int RAND_status() {  // NOLINT(readability-identifier-naming)
  static const RandStatus real = real_rand_status();
  if (real == nullptr) {
    mark("no real RAND_status\n");
    return 0;
  }
  int expected = not_yet;
  if (!hold.compare_exchange_strong(expected, holding)) return real();
  int status = real();
  mark("held\n");
  const auto until = std::chrono::steady_clock::now() + HOLD;
  while (std::chrono::steady_clock::now() < until) status = real();
  hold.store(released);
  mark("released\n");
  return status;
}
