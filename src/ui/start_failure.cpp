#include "ui/start_failure.h"

#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace ui {
namespace {

#if defined(_WIN32)
std::wstring utf16_of(std::string_view text) {
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// Started from Explorer, a GUI-subsystem process has neither a console nor a standard error
// handle; from a console, or with its output redirected, it has somewhere to write.
bool standard_error_leads_nowhere() {
  if (GetConsoleWindow() != nullptr) return false;
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  return error == nullptr || error == INVALID_HANDLE_VALUE ||
         GetFileType(error) == FILE_TYPE_UNKNOWN;
}
#endif

}  // namespace

void report_start_failure(std::string_view title, std::string_view line) {
#if defined(_WIN32)
  if (standard_error_leads_nowhere()) {
    std::string_view text = line;
    if (text.ends_with('\n')) text.remove_suffix(1);
    MessageBoxW(nullptr, utf16_of(text).c_str(), utf16_of(title).c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    return;
  }
#else
  (void)title;
#endif
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace ui
