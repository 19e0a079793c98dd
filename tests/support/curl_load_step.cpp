// Loaded by held_moments.cpp just before libcurl, whose load group it joins: it needs libcurl,
// so the loader runs its constructor after libcurl's and its libraries' constructors, still
// inside the same dlopen and holding the loader's lock. There it marks "loading", holds for
// LOAD_HOLD, and marks "loaded".

#include <chrono>
#include <thread>

#include <curl/curl.h>

#include "support/hold_mark.h"

namespace {

constexpr std::chrono::milliseconds LOAD_HOLD{1500};

// A use of libcurl, so that the linker keeps the library as one this one needs.
[[maybe_unused]] char* (*const CURL_VERSION)() = &curl_version;

__attribute__((constructor)) void hold_the_loader() {
  hold_mark::mark("loading\n");
  std::this_thread::sleep_for(LOAD_HOLD);
  hold_mark::mark("loaded\n");
}

}  // namespace
