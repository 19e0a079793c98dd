// A test's stand-in for the Windows desktop: starts the program named by its argument as
// Explorer starts a GUI program (no console, no standard handles), waits up to 30 s for a
// message box of that process, prints its title and text (UTF-8, "title ..." and "text ..."
// lines), presses its OK button and prints the program's exit status ("exit N"). Ends with
// status 0 when it saw a box, 1 when none appeared, 2 when the program could not be started.

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include <windows.h>

namespace {

std::string utf8_of(const wchar_t* text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), length, nullptr, nullptr);
  narrow.resize(narrow.size() - 1);
  return narrow;
}

struct Search {
  DWORD process;
  HWND found = nullptr;
};

// A message box is a visible dialog-class window; its text is the static control 0xFFFF.
HWND message_box_of(DWORD process) {
  Search search{process};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t class_name[16] = {};
        GetClassNameW(window, class_name, 16);
        if (owner != s.process || std::wstring_view(class_name) != L"#32770" ||
            !IsWindowVisible(window)) {
          return TRUE;
        }
        s.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  std::wstring command = L"\"" + std::wstring(argv[1]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // all three none
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                      nullptr, &startup, &process)) {
    return 2;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  HWND box = nullptr;
  while ((box = message_box_of(process.dwProcessId)) == nullptr &&
         WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (box != nullptr) {
    wchar_t title[512] = {}, text[2048] = {};
    GetWindowTextW(box, title, 512);
    GetDlgItemTextW(box, 0xFFFF, text, 2048);
    std::printf("title %s\ntext %s\n", utf8_of(title).c_str(), utf8_of(text).c_str());
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  }
  DWORD status = 0;
  if (WaitForSingleObject(process.hProcess, 10000) == WAIT_OBJECT_0)
    GetExitCodeProcess(process.hProcess, &status);
  std::printf("exit %lu\n", status);
  std::fflush(stdout);
  return box != nullptr ? 0 : 1;
}
