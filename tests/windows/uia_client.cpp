// A screen reader's view of the program's window through UI Automation, from another process,
// by the flat client functions of uiautomationcore.dll (Wine's own client API; mingw-w64
// declares none of them), as the Wine end-to-end test drives it:
//   uia_client tree    the window, then its children as UiaNavigate walks them: control type,
//                      name, enabled, keyboard focus (one line each, tab-separated, UTF-8)
// Wine 8 leaves UiaGetPatternProvider unimplemented (a call ends the process) and answers no
// value or bounding rectangle, so patterns and extents are read through MSAA (msaa_client).
// The window is the first top-level GLFW window; the exit status is 0 when every call held.
#include <cstdio>
#include <string>
#include <vector>

#include <ole2.h>
#include <windows.h>

namespace {

using Node = void*;
struct Condition {
  int type;  // ConditionType_True = 0
};
struct CacheRequest {
  Condition* view;
  int scope;  // TreeScope_Element = 1
  int* properties;
  int property_count;
  int* patterns;
  int pattern_count;
  int mode;  // AutomationElementMode_Full = 1
};

// The documented identifiers.
constexpr int NAME_PROPERTY = 30005, CONTROL_TYPE_PROPERTY = 30003, ENABLED_PROPERTY = 30010,
              FOCUS_PROPERTY = 30008;
constexpr int FIRST_CHILD = 3, NEXT_SIBLING = 1;

struct Api {
  HRESULT(WINAPI* node_from_handle)(HWND, Node*);
  HRESULT(WINAPI* get_property)(Node, int, VARIANT*);
  HRESULT(WINAPI* navigate)(Node, int, Condition*, CacheRequest*, SAFEARRAY**, BSTR*);
  HRESULT(WINAPI* node_from_variant)(VARIANT*, Node*);
  BOOL(WINAPI* release_node)(Node);
};

template <typename F> bool load(HMODULE dll, const char* name, F& out) {
  out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
  return out != nullptr;
}

std::string utf8(const wchar_t* text, int length = -1) {
  if (text == nullptr) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  if (length < 0) out.resize(static_cast<std::size_t>(size > 0 ? size - 1 : 0));
  return out;
}

void print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// A property as text: strings as they are, numbers and truth values in digits; "" when the
// element has none, "?" when the call failed.
std::string property(const Api& api, Node node, int id) {
  VARIANT v;
  VariantInit(&v);
  if (FAILED(api.get_property(node, id, &v))) return "?";
  std::string out;
  if (v.vt == VT_BSTR) out = utf8(v.bstrVal, static_cast<int>(SysStringLen(v.bstrVal)));
  if (v.vt == VT_I4) out = std::to_string(v.lVal);
  if (v.vt == VT_BOOL) out = v.boolVal ? "1" : "0";
  VariantClear(&v);
  for (char& c : out)
    if (c == '\t' || c == '\n') c = ' ';
  return out;
}

std::string describe(const Api& api, Node node) {
  return property(api, node, CONTROL_TYPE_PROPERTY) + "\t" + property(api, node, NAME_PROPERTY) +
         "\t" + property(api, node, ENABLED_PROPERTY) + "\t" + property(api, node, FOCUS_PROPERTY);
}

// The element UiaNavigate reaches from `from` in `direction`, or nullptr.
Node step(const Api& api, Node from, int direction) {
  Condition all{0};
  CacheRequest request{&all, 1, nullptr, 0, nullptr, 0, 1};
  SAFEARRAY* found = nullptr;
  BSTR structure = nullptr;
  if (FAILED(api.navigate(from, direction, &all, &request, &found, &structure)) ||
      found == nullptr) {
    SysFreeString(structure);
    return nullptr;
  }
  LONG at[2] = {0, 0};
  VARIANT v;
  VariantInit(&v);
  Node node = nullptr;
  if (SUCCEEDED(SafeArrayGetElement(found, at, &v))) api.node_from_variant(&v, &node);
  VariantClear(&v);
  SafeArrayDestroy(found);
  SysFreeString(structure);
  return node;
}

// The window's children in the order UiaNavigate walks them.
std::vector<Node> children(const Api& api, Node root) {
  std::vector<Node> out;
  for (Node n = step(api, root, FIRST_CHILD); n != nullptr; n = step(api, n, NEXT_SIBLING))
    out.push_back(n);
  return out;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 2) return 2;
  const std::string command = utf8(argv[1]);
  const HWND window = FindWindowW(L"GLFW30", nullptr);
  if (window == nullptr) {
    print("no window");
    return 3;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const HMODULE dll = LoadLibraryW(L"uiautomationcore.dll");
  Api api{};
  if (dll == nullptr || !load(dll, "UiaNodeFromHandle", api.node_from_handle) ||
      !load(dll, "UiaGetPropertyValue", api.get_property) ||
      !load(dll, "UiaNavigate", api.navigate) ||
      !load(dll, "UiaHUiaNodeFromVariant", api.node_from_variant) ||
      !load(dll, "UiaNodeRelease", api.release_node)) {
    print("no UI Automation client functions");
    return 4;
  }
  Node root = nullptr;
  if (FAILED(api.node_from_handle(window, &root)) || root == nullptr) {
    print("no element for the window");
    return 5;
  }
  const std::vector<Node> nodes = children(api, root);
  int status = 2;
  if (command == "tree") {
    print(describe(api, root));
    for (Node n : nodes) print(describe(api, n));
    status = 0;
  }
  for (Node n : nodes) api.release_node(n);
  api.release_node(root);
  return status;
}
