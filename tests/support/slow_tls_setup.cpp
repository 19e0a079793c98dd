// Preloaded into a program under test, it widens one moment of a download on purpose: the
// first caller of OpenSSL's RAND_status (libcurl's TLS set-up seeds through it) stays inside
// the real function, calling it again and again, for HOLD. A test can then act, e.g. close the
// window, while a worker is certainly using OpenSSL.

#include <atomic>
#include <chrono>

#include <dlfcn.h>

namespace {

constexpr std::chrono::milliseconds HOLD{2000};

std::atomic<bool> held{false};

}  // namespace

// The library's own name, which the wrapper must take to stand in for it.
extern "C" int RAND_status() {  // NOLINT(readability-identifier-naming)
  using Real = int (*)();
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "RAND_status"));
  if (real == nullptr) return 0;
  if (held.exchange(true)) return real();
  const auto until = std::chrono::steady_clock::now() + HOLD;
  int status = real();
  while (std::chrono::steady_clock::now() < until) status = real();
  return status;
}
