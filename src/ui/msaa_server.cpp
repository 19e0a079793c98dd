/*
 * Answers assistive technology's questions about a window from the snapshot applied last.
 * serve_msaa enters the thread's COM apartment, builds the shared Server with its exchange and
 * subclasses the window; from then on window_procedure answers WM_GETOBJECT, with a new
 * ClientAccessible for the client area or through the UIA provider for its root. Queries read the
 * Server's current snapshot, while a press, a focus request or a new value is only pushed as an
 * action. The Server's `attached` flag ties the lifetimes together: it is cleared when the window
 * is destroyed, and objects that clients still hold then report themselves disconnected.
 */
#include "ui/msaa_server.h"

#include <cmath>
#include <string>
#include <utility>

#include <commctrl.h>
#include <oleacc.h>
#include <windows.h>

#include "ui/msaa_mapping.h"
#include "ui/uia_provider.h"
#include "ui/window_accessibility.h"

namespace ui {
namespace {

constexpr UINT_PTR SUBCLASS_ID = 0x716d;  // ours among the window's subclasses

// Hands out a new BSTR that the caller must free. Empty text gives a null string and S_FALSE,
// MSAA's way to say that the element has no such property.
HRESULT bstr_or_false(std::string_view text, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (text.empty()) return S_FALSE;
  const std::wstring w = wide(text);
  *out = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The client area's IAccessible. Children are simple elements (no objects of their own),
// addressed by child id; every query reads the snapshot applied last.
class ClientAccessible final : public IAccessible {
 public:
  explicit ClientAccessible(std::shared_ptr<Server> server) : server_(std::move(server)) {}

  // ---- IUnknown ----
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IDispatch) ||
        riid == __uuidof(IAccessible)) {
      *out = static_cast<IAccessible*>(this);
      // The pointer handed out carries a reference of its own, which the client releases.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    // Returns the local copy, because `references_` is gone once the object has deleted itself.
    return static_cast<ULONG>(left);
  }

  // ---- IDispatch: clients of IAccessible call its methods directly ----
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count != nullptr) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }

  // ---- IAccessible ----
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    if (parent == nullptr) return E_POINTER;
    *parent = nullptr;
    // Checked before any use of the window handle, which means nothing once the window is
    // destroyed.
    if (!live()) return CO_E_OBJNOTCONNECTED;
    // The window's frame, as the system describes it.
    return CreateStdAccessibleObject(server_->hwnd, OBJID_WINDOW, __uuidof(IDispatch),
                                     reinterpret_cast<void**>(parent));
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
    if (count == nullptr) return E_POINTER;
    *count = live() ? static_cast<long>(nodes().size()) : 0;
    return live() ? S_OK : CO_E_OBJNOTCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!live()) return CO_E_OBJNOTCONNECTED;
    if (child.vt != VT_I4) return E_INVALIDARG;
    // S_FALSE with a null object tells the client to keep asking this object about the child by
    // its id. The client object's own id is refused here, as it is not a child.
    return node_at(child) != nullptr ? S_FALSE : E_INVALIDARG;  // a simple element
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    return text_of(child, name, [this](const AccessibleNode* node) {
      return node != nullptr ? node->name : server_->current.window.title;
    });
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    return text_of(child, value, [](const AccessibleNode* node) {
      // Only entries have a value; for the rest the empty string becomes S_FALSE in bstr_or_false.
      return node != nullptr && node->role == AccessibleRole::entry ? node->text : std::string();
    });
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
    return text_of(child, description, [](const AccessibleNode* node) {
      return node != nullptr ? node->description : std::string();
    });
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    return number_of(child, role, [](const AccessibleNode* node) {
      return node != nullptr ? msaa_role(node->role) : ROLE_SYSTEM_CLIENT;
    });
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    return number_of(child, state, [this](const AccessibleNode* node) {
      return node != nullptr ? msaa_state(*node) : msaa_window_state(server_->current);
    });
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* help) override {
    if (help != nullptr) *help = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, long* topic) override {
    if (file != nullptr) *file = nullptr;
    if (topic != nullptr) *topic = 0;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR* shortcut) override {
    if (shortcut != nullptr) *shortcut = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
    if (focus == nullptr) return E_POINTER;
    VariantInit(focus);
    if (!live()) return CO_E_OBJNOTCONNECTED;
    // In an inactive window nothing has the keyboard focus, so the result stays VT_EMPTY even if a
    // node is marked focused.
    if (!server_->current.window.active) return S_FALSE;
    focus->vt = VT_I4;
    // The client object is the answer unless the loop finds a focused node.
    focus->lVal = CHILDID_SELF;
    for (const AccessibleNode& node : nodes())
      if (node.states.focused) focus->lVal = msaa_child_id(server_->current, node.id);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
    if (selection != nullptr) VariantInit(selection);
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    return text_of(child, action, [](const AccessibleNode* node) {
      return node != nullptr && node->role == AccessibleRole::push_button ? std::string("按下")
                                                                          : std::string();
    });
  }
  HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
    const HRESULT checked = check(child);
    if (checked != S_OK) return checked;
    const AccessibleNode* node = node_at(child);
    // The flags must be exactly SELFLAG_TAKEFOCUS: a combination with selection flags is refused,
    // and so is the client object itself.
    if (flags != SELFLAG_TAKEFOCUS || node == nullptr) return E_INVALIDARG;
    if (!node->states.focusable) return S_FALSE;
    // S_OK means that the request was queued; the focus itself moves when a later frame applies
    // the action.
    return server_->push({.kind = AccessAction::Kind::grab_focus, .id = node->id}) ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE accLocation(long* x, long* y, long* width, long* height,
                                        VARIANT child) override {
    if (x == nullptr || y == nullptr || width == nullptr || height == nullptr) return E_POINTER;
    const HRESULT checked = check(child);
    if (checked != S_OK) return checked;
    const AccessibleNode* node = node_at(child);
    // MSAA wants screen coordinates as a position and a size, whereas the snapshot's rectangles
    // are relative to the window.
    const RECT r = screen_rect(node != nullptr ? node->rect : window_rect());
    *x = r.left;
    *y = r.top;
    *width = r.right - r.left;
    *height = r.bottom - r.top;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
    if (end == nullptr) return E_POINTER;
    VariantInit(end);
    const HRESULT checked = check(start);
    if (checked != S_OK) return checked;
    const long count = static_cast<long>(nodes().size());
    const long from = start.lVal;
    // 0 stands for no target, and an unsupported direction leaves it so. With three nodes, going
    // next from 3 gives 4, and going back from 1 gives 0; both fall outside 1 to 3 and end in
    // S_FALSE. Without nodes, the first child (1) and the last child (0) fail the same test.
    long to = 0;
    if (from == CHILDID_SELF) {
      if (direction == NAVDIR_FIRSTCHILD) to = 1;
      if (direction == NAVDIR_LASTCHILD) to = count;
    } else if (direction == NAVDIR_NEXT || direction == NAVDIR_DOWN) {
      to = from + 1;
    } else if (direction == NAVDIR_PREVIOUS || direction == NAVDIR_UP) {
      to = from - 1;
    }
    if (to < 1 || to > count) return S_FALSE;
    end->vt = VT_I4;
    end->lVal = to;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* at) override {
    if (at == nullptr) return E_POINTER;
    VariantInit(at);
    if (!live()) return CO_E_OBJNOTCONNECTED;
    const POINT p{x, y};
    const RECT window = screen_rect(window_rect());
    // PtInRect leaves out the right and bottom edges, so a point exactly on them counts as
    // outside.
    if (!PtInRect(&window, p)) return S_FALSE;
    at->vt = VT_I4;
    at->lVal = CHILDID_SELF;
    // The loop does not stop at a hit: where rectangles overlap, the node later in the reading
    // order wins. A point that hits no node stays with the client object.
    for (const AccessibleNode& node : nodes()) {
      const RECT r = screen_rect(node.rect);
      if (PtInRect(&r, p)) at->lVal = msaa_child_id(server_->current, node.id);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    const HRESULT checked = check(child);
    if (checked != S_OK) return checked;
    const AccessibleNode* node = node_at(child);
    // An element without a default action answers differently from a disabled button, which has
    // one that cannot run now.
    if (node == nullptr || node->role != AccessibleRole::push_button) return DISP_E_MEMBERNOTFOUND;
    if (!node->states.enabled) return E_FAIL;
    return server_->push({.kind = AccessAction::Kind::press, .id = node->id}) ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
    const HRESULT checked = check(child);
    if (checked != S_OK) return checked;
    const AccessibleNode* node = node_at(child);
    // The client object and nodes that cannot be edited take no value; for the others the new text
    // is queued like a press.
    if (node == nullptr || !node->states.editable) return E_NOTIMPL;
    return server_->push(
               {.kind = AccessAction::Kind::set_text, .id = node->id, .text = narrow(value)})
               ? S_OK
               : E_FAIL;
  }

 private:
  // False from WM_NCDESTROY on, although clients may keep this object much longer.
  bool live() const { return server_->attached; }
  const std::vector<AccessibleNode>& nodes() const { return server_->current.nodes; }

  // The node of child id `child`, or nullptr for the client object itself (or no such node).
  const AccessibleNode* node_at(const VARIANT& child) const {
    // The range is checked before the 1-based id becomes an index: with three nodes, id 3 reads
    // nodes()[2] and id 4 gives nullptr.
    if (child.vt != VT_I4 || child.lVal < 1 || child.lVal > static_cast<long>(nodes().size()))
      return nullptr;
    return &nodes()[static_cast<std::size_t>(child.lVal) - 1];
  }

  // S_OK for the client object or one of its children.
  HRESULT check(const VARIANT& child) const {
    if (!live()) return CO_E_OBJNOTCONNECTED;
    if (child.vt != VT_I4) return E_INVALIDARG;
    // Tells apart the two meanings of node_at's nullptr. After S_OK from here, nullptr can only
    // mean the client object, and the getters rely on that.
    return child.lVal == CHILDID_SELF || node_at(child) != nullptr ? S_OK : E_INVALIDARG;
  }

  // Shared path of the text getters: the output is cleared before anything can fail, then `read`
  // is called with the node, or with nullptr for the client object.
  template <typename Read> HRESULT text_of(const VARIANT& child, BSTR* out, Read read) const {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    const HRESULT checked = check(child);
    if (checked != S_OK) return checked;
    return bstr_or_false(read(node_at(child)), out);
  }

  // The counterpart of text_of for roles and states, which are returned as a VT_I4 variant; on
  // failure the variant stays VT_EMPTY.
  template <typename Read> HRESULT number_of(const VARIANT& child, VARIANT* out, Read read) const {
    if (out == nullptr) return E_POINTER;
    VariantInit(out);
    const HRESULT checked = check(child);
    if (checked != S_OK) return checked;
    out->vt = VT_I4;
    out->lVal = read(node_at(child));
    return S_OK;
  }

  // The window's own area in the same coordinates as the nodes' rectangles, so its origin is 0, 0
  // and screen_rect can convert both.
  Rect window_rect() const {
    const AccessibleWindow& w = server_->current.window;
    return {0, 0, w.size.x, w.size.y};
  }

  RECT screen_rect(const Rect& rect) const { return desktop_rect(server_->current.window, rect); }

  // Shared, so the snapshot and the flag stay readable after the window's procedure has dropped
  // its share.
  std::shared_ptr<Server> server_;
  // Starts at 1 for the creator, who must call Release once.
  LONG references_ = 1;
};

// `data` points to the heap-allocated shared_ptr that serve_msaa passed to SetWindowSubclass.
// Messages not answered here go on to the window's previous procedure.
LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                  DWORD_PTR data) {
  auto* server = reinterpret_cast<std::shared_ptr<Server>*>(data);
  // Message 0 is WM_NULL, so a call message of 0 must not match it.
  if (message == uia_call_message() && message != 0) return uia_run_call(lparam);
  // Object ids are negative 32-bit numbers, and a 64-bit lparam may carry them with or without
  // sign extension; the casts compare only the low 32 bits.
  if (message == WM_GETOBJECT &&
      static_cast<LONG>(static_cast<DWORD>(lparam)) == UIA_ROOT_OBJECT_ID && (*server)->attached)
    return uia_answer(*server, wparam, lparam);
  if (message == WM_GETOBJECT && static_cast<DWORD>(lparam) == static_cast<DWORD>(OBJID_CLIENT) &&
      (*server)->attached) {
    auto* client = new ClientAccessible(*server);
    const LRESULT result = LresultFromObject(__uuidof(IAccessible), wparam, client);
    client->Release();  // LresultFromObject holds its own reference
    return result;
  }
  if (message == WM_NCDESTROY) {
    // Clients that still hold the object get "not connected" from here on.
    (*server)->attached = false;
    uia_detach(**server);
    // The subclass goes before its data is deleted, so no later message can reach this procedure
    // with a dangling pointer. The call below uses only the message's own arguments.
    RemoveWindowSubclass(hwnd, window_procedure, SUBCLASS_ID);
    delete server;
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

}  // namespace

std::shared_ptr<AccessibilityExchange> serve_msaa(HWND hwnd, std::function<void()> wake_gui) {
  // Cross-process calls reach the object through this thread's single-threaded apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // RPC_E_CHANGED_MODE means that the thread already runs COM in another apartment model, which is
  // accepted; other failures end the attempt.
  if (FAILED(com) && com != RPC_E_CHANGED_MODE) return nullptr;
  auto server = std::make_shared<Server>();
  server->hwnd = hwnd;
  server->self = server;
  server->attached = true;
  auto exchange =
      std::make_shared<AccessibilityExchange>([server] { server->apply(); }, std::move(wake_gui));
  server->exchange = exchange;
  // Owned by the subclass, which ends with the window.
  auto* held = new std::shared_ptr<Server>(server);
  // On success window_procedure deletes `held` at WM_NCDESTROY. On failure no procedure was
  // installed to do that, so it is deleted here.
  if (!SetWindowSubclass(hwnd, window_procedure, SUBCLASS_ID, reinterpret_cast<DWORD_PTR>(held))) {
    delete held;
    return nullptr;
  }
  return exchange;
}

}  // namespace ui
