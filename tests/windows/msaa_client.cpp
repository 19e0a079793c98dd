// A screen reader's view of the program's window through MSAA, from another process, as the
// Wine end-to-end test drives it:
//   msaa_client tree                  every object: child id, role, state, location, name,
//                                     value, description (one line each, tab-separated, UTF-8)
//   msaa_client press CHILD [SECONDS] the child's default action (a button's press); with
//                                     SECONDS, then waits that long at most for the child's
//                                     name to change and prints the name it has then
//   msaa_client set CHILD VALUE       the child's value (a field's text)
//   msaa_client focus CHILD           the keyboard focus to the child
//   msaa_client events SECONDS        the WinEvents of the window for that long: event, child
// The window is the first top-level GLFW window; the exit status is 0 when every call held.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <oleacc.h>
#include <windows.h>

namespace {

std::string utf8(const wchar_t* text) {
  if (text == nullptr) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(size > 0 ? size - 1 : 0));
  return out;
}

void print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

VARIANT child_variant(long child) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = child;
  return v;
}

// A BSTR property as UTF-8 ("" when there is none).
template <typename Get> std::string text(Get get) {
  BSTR value = nullptr;
  std::string out;
  if (get(&value) == S_OK && value != nullptr) out = utf8(value);
  SysFreeString(value);
  return out;
}

std::string describe(IAccessible* object, long child) {
  const VARIANT id = child_variant(child);
  VARIANT role, state;
  VariantInit(&role);
  VariantInit(&state);
  object->get_accRole(id, &role);
  object->get_accState(id, &state);
  long x = 0, y = 0, w = 0, h = 0;
  object->accLocation(&x, &y, &w, &h, id);
  const auto clean = [](std::string s) {
    for (char& c : s)
      if (c == '\t' || c == '\n') c = ' ';
    return s;
  };
  return std::to_string(child) + "\t" + std::to_string(role.vt == VT_I4 ? role.lVal : -1) + "\t" +
         std::to_string(state.vt == VT_I4 ? state.lVal : -1) + "\t" + std::to_string(x) + " " +
         std::to_string(y) + " " + std::to_string(w) + " " + std::to_string(h) + "\t" +
         clean(text([&](BSTR* b) { return object->get_accName(id, b); })) + "\t" +
         clean(text([&](BSTR* b) { return object->get_accValue(id, b); })) + "\t" +
         clean(text([&](BSTR* b) { return object->get_accDescription(id, b); }));
}

std::string name_of(IAccessible* object, long child) {
  const VARIANT id = child_variant(child);
  return text([&](BSTR* b) { return object->get_accName(id, b); });
}

// Presses `child` and, when `seconds` > 0, prints its name once it changed (or the time ran
// out): a name that lasts a moment, read in the same process as the press.
int press(IAccessible* client, long child, double seconds) {
  const std::string before = seconds > 0 ? name_of(client, child) : std::string();
  if (client->accDoDefaultAction(child_variant(child)) != S_OK) return 1;
  if (seconds <= 0) return 0;
  std::string now = before;
  const DWORD end = GetTickCount() + static_cast<DWORD>(seconds * 1000);
  while (now == before && GetTickCount() < end) {
    Sleep(10);
    now = name_of(client, child);
  }
  print(now);
  return 0;
}

// The children as a client enumerates them; -1 when that failed.
int print_tree(IAccessible* client) {
  print(describe(client, CHILDID_SELF));
  long count = 0;
  if (client->get_accChildCount(&count) != S_OK) return 1;
  std::vector<VARIANT> children(static_cast<std::size_t>(count));
  long obtained = 0;
  if (count > 0 && FAILED(AccessibleChildren(client, 0, count, children.data(), &obtained)))
    return 1;
  for (long i = 0; i < obtained; ++i) {
    if (children[static_cast<std::size_t>(i)].vt != VT_I4) return 1;  // simple elements only
    print(describe(client, children[static_cast<std::size_t>(i)].lVal));
  }
  return obtained == count ? 0 : 1;
}

HWND target_window = nullptr;

void CALLBACK on_event(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD,
                       DWORD) {
  if (hwnd != target_window || object != OBJID_CLIENT) return;
  char line[64];
  std::snprintf(line, sizeof line, "0x%04lx\t%ld", static_cast<unsigned long>(event), child);
  print(line);
}

int watch_events(DWORD pid, double seconds) {
  HWINEVENTHOOK hook =
      SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, on_event, pid, 0, WINEVENT_OUTOFCONTEXT);
  if (hook == nullptr) return 1;
  print("listening");
  const DWORD end = GetTickCount() + static_cast<DWORD>(seconds * 1000);
  while (GetTickCount() < end) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  UnhookWinEvent(hook);
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 2) return 2;
  const std::string command = utf8(argv[1]);
  target_window = FindWindowW(L"GLFW30", nullptr);
  if (target_window == nullptr) {
    print("no window");
    return 3;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (command == "events") {
    DWORD pid = 0;
    GetWindowThreadProcessId(target_window, &pid);
    return watch_events(pid, argc > 2 ? _wtof(argv[2]) : 5);
  }
  IAccessible* client = nullptr;
  if (FAILED(AccessibleObjectFromWindow(target_window, static_cast<DWORD>(OBJID_CLIENT),
                                        __uuidof(IAccessible),
                                        reinterpret_cast<void**>(&client))) ||
      client == nullptr) {
    print("no accessible object");
    return 4;
  }
  int status = 2;
  const long child = argc > 2 ? _wtol(argv[2]) : 0;
  if (command == "tree") status = print_tree(client);
  if (command == "press") status = press(client, child, argc > 3 ? _wtof(argv[3]) : 0);
  if (command == "focus")
    status = client->accSelect(SELFLAG_TAKEFOCUS, child_variant(child)) == S_OK ? 0 : 1;
  if (command == "set" && argc > 3) {
    BSTR value = SysAllocString(argv[3]);
    status = client->put_accValue(child_variant(child), value) == S_OK ? 0 : 1;
    SysFreeString(value);
  }
  client->Release();
  return status;
}
