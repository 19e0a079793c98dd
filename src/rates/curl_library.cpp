#include "rates/curl_library.h"

#if defined(__linux__)
#include <dlfcn.h>
#define QUILLMERE_LOAD_CURL_AT_RUN_TIME 1
#endif

namespace rates {
namespace {

// The library's name as the system's loader knows it: libcurl built with OpenSSL.
constexpr const char* CURL_SONAME = "libcurl.so.4";

#if defined(QUILLMERE_LOAD_CURL_AT_RUN_TIME)
template <class Function> bool resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}
#endif

}  // namespace

#if defined(QUILLMERE_LOAD_CURL_AT_RUN_TIME)
std::variant<CurlLibrary, std::string> open_curl_library(const char* soname) {
  // Never closed: the process ends without unloading it, a worker may still be inside it.
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = dlerror();
    return std::string("cannot load the HTTP client library: ") +
           (error != nullptr ? error : soname);
  }
  CurlLibrary curl{};
  CURLcode (*global_init)(long) = nullptr;
  const bool complete = resolve(library, "curl_global_init", global_init) &&
                        resolve(library, "curl_easy_init", curl.easy_init) &&
                        resolve(library, "curl_easy_cleanup", curl.easy_cleanup) &&
                        resolve(library, "curl_easy_setopt", curl.easy_setopt) &&
                        resolve(library, "curl_easy_getinfo", curl.easy_getinfo) &&
                        resolve(library, "curl_easy_perform", curl.easy_perform) &&
                        resolve(library, "curl_easy_strerror", curl.easy_strerror);
  if (!complete) return std::string("the HTTP client library lacks a function: ") + soname;
  // A failed initialisation shows later: no handle can be made, and each download fails.
  global_init(CURL_GLOBAL_DEFAULT);
  return curl;
}
#else
std::variant<CurlLibrary, std::string> open_curl_library(const char* /*soname*/) {
  // A failed initialisation shows later: no handle can be made, and each download fails.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  return CurlLibrary{&curl_easy_init,    &curl_easy_cleanup, &curl_easy_setopt,
                     &curl_easy_getinfo, &curl_easy_perform, &curl_easy_strerror};
}
#endif

const std::variant<CurlLibrary, std::string>& curl_library() {
  // Made once, by whichever thread asks first; curl_global_init runs inside that.
  static const std::variant<CurlLibrary, std::string> library = open_curl_library(CURL_SONAME);
  return library;
}

}  // namespace rates
