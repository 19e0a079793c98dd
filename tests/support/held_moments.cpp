// Preloaded into a program under test, it widens one moment of its life on purpose, so that a
// test can close the window at that moment, and marks (hold_mark.h) what happened. The moment
// is named by QUILLMERE_HOLD_AT:
//   tls_set_up  the first caller of OpenSSL's RAND_status (libcurl's TLS set-up seeds through
//               it) stays inside the real function for TLS_HOLD: "held", later "released";
//               "clean-up while held" when the process's exit-time clean-up runs meanwhile.
//   curl_load   the first dlopen of libcurl waits for the test's go-ahead, then loads the
//               library named by QUILLMERE_HOLD_STEP first, which needs libcurl and whose
//               constructor holds the loader for a while (curl_load_step.cpp).
//   window      the window, once made, waits for the test's go-ahead before the program goes
//               on: "window made"; "presented" at the first presented frame.
//   wake        the first wake of the event loop holds for WAKE_HOLD before the real one:
//               "waking", then "woken".
// Every other call goes straight to the real function.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include <dlfcn.h>

#include "support/hold_mark.h"

struct GLFWwindow;
struct GLFWmonitor;

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds TLS_HOLD{5000};
constexpr std::chrono::milliseconds WAKE_HOLD{1000};
constexpr std::chrono::milliseconds GO_LIMIT{10000};
// libcurl is opened with RTLD_LOCAL, so its TLS library is not in the global scope that
// RTLD_NEXT searches: the real function is looked up in the loaded library itself.
constexpr const char* CRYPTO_SONAME = "libcrypto.so.3";
constexpr std::string_view CURL_SONAME = "libcurl.so.4";

bool holding_at(std::string_view moment) {
  const char* at = std::getenv("QUILLMERE_HOLD_AT");
  return at != nullptr && moment == at;
}

template <class Function> Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

enum Hold : int { not_yet, holding, released };
std::atomic<int> tls_hold{not_yet};
std::atomic<bool> first_done{false};  // the one held call of the moment has come

// Runs with the libraries' other finalisers when the process ends through exit().
__attribute__((destructor)) void finalise() {
  if (tls_hold.load() == holding) hold_mark::mark("clean-up while held\n");
}

}  // namespace

// The libraries' own names, which the wrappers must take to stand in for them.
// NOLINTBEGIN(readability-identifier-naming)

extern "C" int RAND_status() {
  using Real = int (*)();
  static const auto real = [] {
    void* crypto = dlopen(CRYPTO_SONAME, RTLD_NOW | RTLD_NOLOAD);
    return crypto == nullptr ? nullptr : reinterpret_cast<Real>(dlsym(crypto, "RAND_status"));
  }();
  if (real == nullptr) {
    hold_mark::mark("no real RAND_status\n");
    return 0;
  }
  int expected = not_yet;
  if (!holding_at("tls_set_up") || !tls_hold.compare_exchange_strong(expected, holding))
    return real();
  int status = real();
  hold_mark::mark("held\n");
  const auto until = std::chrono::steady_clock::now() + TLS_HOLD;
  while (std::chrono::steady_clock::now() < until) status = real();
  tls_hold.store(released);
  hold_mark::mark("released\n");
  return status;
}

extern "C" void* dlopen(const char* file, int mode) {
  using Real = void* (*)(const char*, int);
  static const auto real = next<Real>("dlopen");
  if (file != nullptr && holding_at("curl_load") && std::string_view(file) == CURL_SONAME &&
      !first_done.exchange(true)) {
    hold_mark::wait_for_go(GO_LIMIT);
    if (const char* step = std::getenv("QUILLMERE_HOLD_STEP")) real(step, RTLD_NOW | RTLD_LOCAL);
  }
  return real(file, mode);
}

extern "C" GLFWwindow* glfwCreateWindow(int width, int height, const char* title,
                                        GLFWmonitor* monitor, GLFWwindow* share) {
  using Real = GLFWwindow* (*)(int, int, const char*, GLFWmonitor*, GLFWwindow*);
  static const auto real = next<Real>("glfwCreateWindow");
  GLFWwindow* window = real(width, height, title, monitor, share);
  if (window != nullptr && holding_at("window") && !first_done.exchange(true)) {
    hold_mark::mark("window made\n");
    hold_mark::wait_for_go(GO_LIMIT);
  }
  return window;
}

extern "C" void glfwSwapBuffers(GLFWwindow* window) {
  using Real = void (*)(GLFWwindow*);
  static const auto real = next<Real>("glfwSwapBuffers");
  static std::atomic<bool> presented{false};
  if (holding_at("window") && !presented.exchange(true)) hold_mark::mark("presented\n");
  real(window);
}

extern "C" void glfwPostEmptyEvent() {
  using Real = void (*)();
  static const auto real = next<Real>("glfwPostEmptyEvent");
  if (!holding_at("wake") || first_done.exchange(true)) {
    real();
    return;
  }
  hold_mark::mark("waking\n");
  std::this_thread::sleep_for(WAKE_HOLD);
  real();
  hold_mark::mark("woken\n");
}

// NOLINTEND(readability-identifier-naming)
