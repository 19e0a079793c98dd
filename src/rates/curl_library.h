#pragma once
// libcurl's entry points that a download uses, and the library's one initialisation. Where
// shared libraries can be opened at run time (Linux), libcurl is loaded when the first
// download asks for it, on that download's worker thread: the program's start, and so its
// window's first frame, does not wait for libcurl, OpenSSL and the thirty libraries they
// bring to be loaded and started. Elsewhere it is linked as usual.

#include <string>
#include <variant>

#include <curl/curl.h>

namespace rates {

struct CurlLibrary {
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  CURLcode (*easy_perform)(CURL*);
  const char* (*easy_strerror)(CURLcode);
};

// The library, loaded and initialised (curl_global_init) by the first call from any thread;
// later calls return the same. A library that cannot be loaded gives the reason instead; one
// that fails its initialisation is still returned, and its handles then fail to be made.
const std::variant<CurlLibrary, std::string>& curl_library();

// What curl_library() does once, for the library of the file name `soname` (where libcurl is
// linked, the name is not used): each call loads and initialises it again.
std::variant<CurlLibrary, std::string> open_curl_library(const char* soname);

}  // namespace rates
