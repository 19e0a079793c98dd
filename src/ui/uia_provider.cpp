/*
 * Answers Windows UI Automation for the program's window from the snapshot kept in the shared
 * Server: one root provider stands for the window, and one fragment provider stands for a node. A
 * request enters through uia_answer, which hands out the root; navigation, hit testing and focus
 * queries lead from there to fragments, which fragment_of makes on first need and caches by node
 * id. The Server owns one reference to each cached provider, while a provider looks the Server up
 * through a weak pointer at each use. Client actions change no node here but are pushed to the
 * Server. Once a new snapshot is in place, uia_raise_events compares it with the former one, drops
 * providers of removed nodes and raises the events; uia_detach gives up the remaining providers.
 */
#include "ui/uia_provider.h"

#include <functional>
#include <string>
#include <utility>

#include <ole2.h>
#include <uiautomationclient.h>
#include <uiautomationcore.h>
// The header names a parameter `new`, which C++ reserves.
#define new new_
#include <uiautomationcoreapi.h>
#undef new

// C linkage makes the linker look for the library's undecorated name.
extern "C" BOOL WINAPI UiaClientsAreListening(void);

// The pattern interfaces mingw-w64 does not declare: their documented IIDs and method order.
#ifndef __IInvokeProvider_INTERFACE_DEFINED__
#define __IInvokeProvider_INTERFACE_DEFINED__
// COM clients call by vtable slot, so the order of the methods is part of the contract: reordering
// them or adding one in between would send calls to the wrong method.
MIDL_INTERFACE("54fcb24b-e18e-47a2-b4d3-eccbe77599a2")
IInvokeProvider : public IUnknown { virtual HRESULT STDMETHODCALLTYPE Invoke() = 0; };
// Ties the IID to the type for __uuidof, which QueryInterface compares with. The digits must
// repeat those of the string above: its last two groups, b4d3 and eccbe77599a2, are the eight
// single bytes here.
__CRT_UUID_DECL(IInvokeProvider, 0x54fcb24b, 0xe18e, 0x47a2, 0xb4, 0xd3, 0xec, 0xcb, 0xe7, 0x75,
                0x99, 0xa2)
#endif
#ifndef __IValueProvider_INTERFACE_DEFINED__
#define __IValueProvider_INTERFACE_DEFINED__
MIDL_INTERFACE("c7935180-6fb3-4201-b174-7df73adbf64a")
IValueProvider : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Value(BSTR * value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL * read_only) = 0;
};
// The same IID as the string above, its last two groups again split into single bytes.
__CRT_UUID_DECL(IValueProvider, 0xc7935180, 0x6fb3, 0x4201, 0xb1, 0x74, 0x7d, 0xf7, 0x3a, 0xdb,
                0xf6, 0x4a)
#endif

namespace ui {
namespace {

// Identifiers mingw-w64's headers leave out (their documented values).
constexpr long BUTTON_CONTROL = 50000, EDIT_CONTROL = 50004, STATUS_BAR_CONTROL = 50017,
               TEXT_CONTROL = 50020, WINDOW_CONTROL = 50032;
constexpr EVENTID FOCUS_CHANGED_EVENT = 20005, INVOKED_EVENT = 20009, LIVE_REGION_EVENT = 20024;
// Property values, not identifiers: what GetPropertyValue answers for a heading's level and for a
// status line's live setting.
constexpr long HEADING_LEVEL_1 = 80051, LIVE_POLITE = 1;

// Headings and plain labels share the text type; a heading is told apart by its heading level
// property instead. The switch has no default, so a compiler can warn when a new role is not
// handled.
long control_type(AccessibleRole role) {
  switch (role) {
    case AccessibleRole::push_button:
      return BUTTON_CONTROL;
    case AccessibleRole::entry:
      return EDIT_CONTROL;
    case AccessibleRole::status_bar:
      return STATUS_BAR_CONTROL;
    case AccessibleRole::heading:
    case AccessibleRole::label:
      return TEXT_CONTROL;
  }
  // Reached by a value outside the listed roles, since each case above returns.
  return TEXT_CONTROL;
}

// The set_ helpers overwrite the VARIANT without clearing it, so it must be freshly initialised: a
// string already in it would leak.
void set_number(VARIANT* out, long value) {
  out->vt = VT_I4;
  out->lVal = value;
}
// A VARIANT's true is VARIANT_TRUE, which is -1 and not 1, so a plain bool must not be stored as
// it is.
void set_bool(VARIANT* out, bool value) {
  out->vt = VT_BOOL;
  out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}
// The string allocated here belongs to the VARIANT, and whoever ends up with that must free it
// with VariantClear. Empty text still gives a string value, unlike a property left unset.
void set_text(VARIANT* out, std::string_view text) {
  const std::wstring w = wide(text);
  out->vt = VT_BSTR;
  out->bstrVal = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
}

// UI Automation wants width and height where RECT has edges: left 100 and right 180 become left
// 100 and width 80.
UiaRect uia_rect(const RECT& r) {
  return {static_cast<double>(r.left), static_cast<double>(r.top),
          static_cast<double>(r.right - r.left), static_cast<double>(r.bottom - r.top)};
}

// Declared ahead because both provider classes call these, while their bodies need the complete
// classes. Each returns a new reference that the caller must release or hand on.
IRawElementProviderFragment* fragment_of(const std::shared_ptr<Server>& server,
                                         std::string_view id);
IRawElementProviderFragmentRoot* root_of(const std::shared_ptr<Server>& server);

}  // namespace

// One node of the snapshot, by its id: its answers read the snapshot applied last.
class UiaFragment final : public IRawElementProviderSimple,
                          public IRawElementProviderFragment,
                          public IInvokeProvider,
                          public IValueProvider {
 public:
  // `number` becomes part of the runtime id and stays fixed for the provider's life. The object
  // starts with one reference, which belongs to its creator.
  UiaFragment(std::weak_ptr<Server> server, std::string id, int number)
      : server_(std::move(server)), id_(std::move(id)), number_(number) {}

  // ---- IUnknown ----
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // There are four IUnknown bases, and COM tells objects apart by the IUnknown pointer, so the
    // answer must come from the same base each time. The casts matter too: each interface has its
    // own vtable pointer inside the object.
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IRawElementProviderSimple))
      *out = static_cast<IRawElementProviderSimple*>(this);
    else if (riid == __uuidof(IRawElementProviderFragment))
      *out = static_cast<IRawElementProviderFragment*>(this);
    else if (riid == __uuidof(IInvokeProvider))
      *out = static_cast<IInvokeProvider*>(this);
    else if (riid == __uuidof(IValueProvider))
      *out = static_cast<IValueProvider*>(this);
    if (*out == nullptr) return E_NOINTERFACE;
    // This reference is the caller's, as COM requires of a successful query.
    AddRef();
    return S_OK;
  }
  // Interlocked, because references may be taken and dropped on different threads.
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the object may be deleted before the return, when
    // references_ can no longer be read.
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // ---- IRawElementProviderSimple ----
  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* options) override {
    if (options == nullptr) return E_POINTER;
    // Without COM's threading: Wine 8 then asks a node's provider for its runtime id from its
    // own thread while the window's thread waits for it; on_window_thread brings the other
    // calls to the window's thread instead.
    *options = ProviderOptions_ServerSideProvider;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** out) override {
    return on_window_thread([&]() -> HRESULT {
      if (out == nullptr) return E_POINTER;
      *out = nullptr;
      // Looked up afresh in each call, since the node may have left the snapshot while the client
      // kept its provider.
      const AccessibleNode* n = node();
      if (n == nullptr) return UIA_E_ELEMENTNOTAVAILABLE;
      if (pattern == UIA_InvokePatternId && n->role == AccessibleRole::push_button)
        *out = static_cast<IInvokeProvider*>(this);
      if (pattern == UIA_ValuePatternId && n->role == AccessibleRole::entry)
        *out = static_cast<IValueProvider*>(this);
      // Takes the reference for the pointer handed out. With no match, `out` stays null and the
      // call still succeeds, which tells the client that the node lacks the pattern.
      if (*out != nullptr) AddRef();
      return S_OK;
    });
  }
  // A property without an answer leaves the VARIANT empty with S_OK, which UI Automation reads as
  // "not supplied" and fills with its default. That holds for unknown properties and for ones that
  // do not fit the role, such as a value asked of a button.
  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* out) override {
    return on_window_thread([&]() -> HRESULT {
      if (out == nullptr) return E_POINTER;
      VariantInit(out);
      const AccessibleNode* n = node();
      if (n == nullptr) return UIA_E_ELEMENTNOTAVAILABLE;
      const bool button = n->role == AccessibleRole::push_button;
      const bool entry = n->role == AccessibleRole::entry;
      switch (property) {
        case UIA_ControlTypePropertyId:
          set_number(out, control_type(n->role));
          break;
        case UIA_NamePropertyId:
          set_text(out, n->name);
          break;
        case UIA_AutomationIdPropertyId:
          set_text(out, n->id);
          break;
        case UIA_HelpTextPropertyId:
          // An empty description is left unset instead of being reported as an empty help text.
          if (!n->description.empty()) set_text(out, n->description);
          break;
        case UIA_HasKeyboardFocusPropertyId:
          // A node can stay focused in the snapshot while another window is in front; it has the
          // keyboard only when its own window is active too.
          set_bool(out, n->states.focused && server()->current.window.active);
          break;
        case UIA_IsKeyboardFocusablePropertyId:
          set_bool(out, n->states.focusable);
          break;
        case UIA_IsEnabledPropertyId:
          set_bool(out, n->states.enabled);
          break;
        case UIA_IsControlElementPropertyId:
        case UIA_IsContentElementPropertyId:
          set_bool(out, true);
          break;
        case UIA_IsInvokePatternAvailablePropertyId:
          set_bool(out, button);
          break;
        case UIA_IsValuePatternAvailablePropertyId:
          set_bool(out, entry);
          break;
        case UIA_ValueValuePropertyId:
          if (entry) set_text(out, n->text);
          break;
        case UIA_ValueIsReadOnlyPropertyId:
          if (entry) set_bool(out, !n->states.editable);
          break;
        case UIA_LiveSettingPropertyId:
          if (n->role == AccessibleRole::status_bar) set_number(out, LIVE_POLITE);
          break;
        case UIA_HeadingLevelPropertyId:
          if (n->role == AccessibleRole::heading) set_number(out, HEADING_LEVEL_1);
          break;
        case UIA_LabeledByPropertyId:
          // The first labelling target still in the snapshot wins; a target that was not drawn is
          // passed over. The inner break leaves just the loop, and the one after it ends the case.
          for (const WidgetRelation& r : n->relations)
            if (r.kind == Relation::labelled_by && server()->current.find(r.target) != nullptr) {
              out->vt = VT_UNKNOWN;
              // The new reference from fragment_of passes to the VARIANT, so there is no Release
              // here.
              out->punkVal = fragment_of(server(), r.target);
              break;
            }
          break;
        default:
          break;
      }
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override {
    // A node has no window handle of its own, so it has no host provider; only the root does.
    if (out != nullptr) *out = nullptr;
    return out != nullptr ? S_OK : E_POINTER;
  }

  // ---- IRawElementProviderFragment ----
  HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction,
                                     IRawElementProviderFragment** out) override {
    // The tree is one level deep: the nodes are siblings in snapshot order, with the window as
    // their parent. Asking for a child leaves `out` null with S_OK, as does stepping past either
    // end.
    return on_window_thread([&]() -> HRESULT {
      if (out == nullptr) return E_POINTER;
      *out = nullptr;
      const AccessibleNode* n = node();
      if (n == nullptr) return UIA_E_ELEMENTNOTAVAILABLE;
      const std::vector<AccessibleNode>& nodes = server()->current.nodes;
      // The pointer difference is the node's index, which needs find to return an element of this
      // very vector. With three nodes, the last has index 2: 2 + 1 < 3 fails, so it has no next
      // sibling, and its previous one is index 1.
      const std::size_t at = static_cast<std::size_t>(n - nodes.data());
      if (direction == NavigateDirection_Parent) {
        IRawElementProviderFragmentRoot* root = root_of(server());
        // The query takes the caller's reference; the one from root_of is then surplus and is
        // released.
        root->QueryInterface(__uuidof(IRawElementProviderFragment), reinterpret_cast<void**>(out));
        root->Release();
      } else if (direction == NavigateDirection_NextSibling && at + 1 < nodes.size()) {
        *out = fragment_of(server(), nodes[at + 1].id);
      } else if (direction == NavigateDirection_PreviousSibling && at > 0) {
        *out = fragment_of(server(), nodes[at - 1].id);
      }
      return S_OK;
    });
  }
  // Reads only what the provider was made with: Wine's UI Automation asks for it from a thread
  // of its own.
  HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override {
    if (out == nullptr) return E_POINTER;
    *out = SafeArrayCreateVector(VT_I4, 0, 2);
    if (*out == nullptr) return E_OUTOFMEMORY;
    // UiaAppendRuntimeId has UI Automation put the window's own runtime id in front, so the number
    // need only be unique among this window's providers.
    LONG parts[2] = {UiaAppendRuntimeId, number_};
    for (LONG i = 0; i < 2; ++i) SafeArrayPutElement(*out, &i, &parts[i]);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* out) override {
    if (out == nullptr) return E_POINTER;
    const AccessibleNode* n = node();
    if (n == nullptr) return UIA_E_ELEMENTNOTAVAILABLE;
    *out = uia_rect(desktop_rect(server()->current.window, n->rect));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) override {
    if (out != nullptr) *out = nullptr;
    return out != nullptr ? S_OK : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE SetFocus() override {
    const AccessibleNode* n = node();
    if (n == nullptr) return UIA_E_ELEMENTNOTAVAILABLE;
    if (!n->states.focusable || !n->states.enabled) return UIA_E_ELEMENTNOTENABLED;
    // Success means that the server took the request, not that the focus has already moved.
    return server()->push({.kind = AccessAction::Kind::grab_focus, .id = id_})
               ? S_OK
               : UIA_E_ELEMENTNOTAVAILABLE;
  }
  HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (node() == nullptr) return UIA_E_ELEMENTNOTAVAILABLE;
    *out = root_of(server());
    return S_OK;
  }

  // ---- IInvokeProvider ----
  HRESULT STDMETHODCALLTYPE Invoke() override {
    return on_window_thread([&]() -> HRESULT {
      const AccessibleNode* n = node();
      if (n == nullptr || n->role != AccessibleRole::push_button) return UIA_E_ELEMENTNOTAVAILABLE;
      // Checked here because a client may invoke a button that was disabled after it last looked.
      if (!n->states.enabled) return UIA_E_ELEMENTNOTENABLED;
      if (!server()->push({.kind = AccessAction::Kind::press, .id = id_}))
        return UIA_E_ELEMENTNOTAVAILABLE;
      // Raised after the server has accepted the press, so a refused one is not announced. Clients
      // may query this provider during the call.
      UiaRaiseAutomationEvent(static_cast<IRawElementProviderSimple*>(this), INVOKED_EVENT);
      return S_OK;
    });
  }

  // ---- IValueProvider ----
  HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR value) override {
    return on_window_thread([&]() -> HRESULT {
      const AccessibleNode* n = node();
      if (n == nullptr || n->role != AccessibleRole::entry) return UIA_E_ELEMENTNOTAVAILABLE;
      if (!n->states.editable) return UIA_E_ELEMENTNOTENABLED;
      // The given text is pushed as one action, and the node keeps its old text until a later
      // snapshot shows the change.
      return server()->push(
                 {.kind = AccessAction::Kind::set_text, .id = id_, .text = narrow(value)})
                 ? S_OK
                 : UIA_E_ELEMENTNOTAVAILABLE;
    });
  }
  HRESULT STDMETHODCALLTYPE get_Value(BSTR* out) override {
    return on_window_thread([&]() -> HRESULT {
      if (out == nullptr) return E_POINTER;
      *out = nullptr;
      const AccessibleNode* n = node();
      if (n == nullptr) return UIA_E_ELEMENTNOTAVAILABLE;
      // The BSTR returned belongs to the caller, who frees it.
      const std::wstring w = wide(n->text);
      *out = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* out) override {
    return on_window_thread([&]() -> HRESULT {
      if (out == nullptr) return E_POINTER;
      const AccessibleNode* n = node();
      if (n == nullptr) return UIA_E_ELEMENTNOTAVAILABLE;
      *out = n->states.editable ? FALSE : TRUE;
      return S_OK;
    });
  }

 private:
  // Runs `call` on the window's thread, where the snapshot lives: Wine's UI Automation calls a
  // node's provider from threads of its own.
  // A call may come back in (an event raised inside Invoke asks for properties): the outer
  // call's server is kept across it.
  template <typename Call> HRESULT on_window_thread(Call call) {
    // The local strong pointer keeps the server, and with it the window handle read below, for the
    // whole call.
    const std::shared_ptr<Server> s = server_.lock();
    if (s == nullptr || !s->attached) return UIA_E_ELEMENTNOTAVAILABLE;
    // Wrapped in std::function because uia_run_call must cast the message's LPARAM back to one
    // fixed type, while each caller's lambda has a type of its own.
    std::function<HRESULT()> run = [&] {
      // node() overwrites held_. If Invoke raises an event and a property query comes back in, the
      // query's node() sets held_ anew; restoring the saved pointer afterwards leaves Invoke with
      // the server it began with.
      std::shared_ptr<Server> outer = held_;
      const HRESULT result = call();
      held_ = std::move(outer);
      return result;
    };
    // Already on the window's thread, the call runs directly; this is also the path of a call that
    // comes back in.
    if (GetWindowThreadProcessId(s->hwnd, nullptr) == GetCurrentThreadId()) return run();
    // SendMessageW waits for the answer, so `run` and the caller's locals it refers to stay alive
    // while the other thread uses them. A posted message would leave it with dangling references.
    return static_cast<HRESULT>(
        SendMessageW(s->hwnd, uia_call_message(), 0, reinterpret_cast<LPARAM>(&run)));
  }

  // The node, or nullptr when it left the snapshot or the window is gone.
  const AccessibleNode* node() {
    // Stored so that the returned pointer has a living snapshot behind it. The pointer is good
    // until the snapshot is replaced, so it must not be kept beyond the call.
    held_ = server_.lock();
    if (held_ == nullptr || !held_->attached) return nullptr;
    return held_->current.find(id_);
  }
  // Valid only after node() has returned a node in the same call; before that it may be null.
  const std::shared_ptr<Server>& server() const { return held_; }

  // Weak, because a client may keep a provider after the server is gone; locking then fails and
  // the call answers that the element is not available.
  std::weak_ptr<Server> server_;
  std::shared_ptr<Server> held_{};  // for the call under way (one thread)
  std::string id_;
  int number_;
  LONG references_ = 1;
};

namespace {

// The window: the root of the fragments, named with its title.
class UiaRoot final : public IRawElementProviderSimple,
                      public IRawElementProviderFragment,
                      public IRawElementProviderFragmentRoot {
 public:
  // Starts with one reference, which root_of stores in the server.
  explicit UiaRoot(std::weak_ptr<Server> server) : server_(std::move(server)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Invoke and Value are absent here: the window offers no patterns, as GetPatternProvider also
    // says.
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IRawElementProviderSimple))
      *out = static_cast<IRawElementProviderSimple*>(this);
    else if (riid == __uuidof(IRawElementProviderFragment))
      *out = static_cast<IRawElementProviderFragment*>(this);
    else if (riid == __uuidof(IRawElementProviderFragmentRoot))
      *out = static_cast<IRawElementProviderFragmentRoot*>(this);
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* options) override {
    // Unlike the nodes' provider, this one asks for COM's threading rules, and its methods read
    // the server without on_window_thread.
    if (options == nullptr) return E_POINTER;
    *options = static_cast<ProviderOptions>(ProviderOptions_ServerSideProvider |
                                            ProviderOptions_UseComThreading);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID, IUnknown** out) override {
    if (out != nullptr) *out = nullptr;
    return out != nullptr ? S_OK : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* out) override {
    if (out == nullptr) return E_POINTER;
    VariantInit(out);
    const std::shared_ptr<Server> s = live();
    if (s == nullptr) return UIA_E_ELEMENTNOTAVAILABLE;
    const AccessibleSnapshot& snap = s->current;
    bool focus_inside = false;
    // The window has the keyboard itself only while no node does. With a focused entry in an
    // active window, the entry answers true and the root false, so that two elements do not both
    // claim the focus.
    for (const AccessibleNode& n : snap.nodes) focus_inside = focus_inside || n.states.focused;
    switch (property) {
      case UIA_ControlTypePropertyId:
        set_number(out, WINDOW_CONTROL);
        break;
      case UIA_NamePropertyId:
        set_text(out, snap.window.title);
        break;
      case UIA_HasKeyboardFocusPropertyId:
        set_bool(out, snap.window.active && !focus_inside);
        break;
      case UIA_IsKeyboardFocusablePropertyId:
      case UIA_IsEnabledPropertyId:
      case UIA_IsControlElementPropertyId:
      case UIA_IsContentElementPropertyId:
        set_bool(out, true);
        break;
      default:
        // Left empty, so that the host provider of the window can supply the rest.
        break;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    const std::shared_ptr<Server> s = live();
    if (s == nullptr) return UIA_E_ELEMENTNOTAVAILABLE;
    // The system's own provider for the window handle: it places the root in the desktop's tree
    // and supplies what the root leaves out.
    return UiaHostProviderFromHwnd(s->hwnd, out);
  }

  HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction,
                                     IRawElementProviderFragment** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    const std::shared_ptr<Server> s = live();
    if (s == nullptr) return UIA_E_ELEMENTNOTAVAILABLE;
    const std::vector<AccessibleNode>& nodes = s->current.nodes;
    // front() and back() below are undefined on an empty vector; a window without nodes simply has
    // no children.
    if (nodes.empty()) return S_OK;
    if (direction == NavigateDirection_FirstChild) *out = fragment_of(s, nodes.front().id);
    if (direction == NavigateDirection_LastChild) *out = fragment_of(s, nodes.back().id);
    return S_OK;  // its parent and siblings: the host's (the desktop's)
  }
  HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override {
    if (out != nullptr) *out = nullptr;  // the host's
    return out != nullptr ? S_OK : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* out) override {
    if (out == nullptr) return E_POINTER;
    const std::shared_ptr<Server> s = live();
    if (s == nullptr) return UIA_E_ELEMENTNOTAVAILABLE;
    // The window's area goes through the same conversion as the nodes' rectangles, starting at 0,
    // 0, so both end up in the same coordinates.
    const AccessibleWindow& w = s->current.window;
    *out = uia_rect(desktop_rect(w, {0, 0, w.size.x, w.size.y}));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) override {
    if (out != nullptr) *out = nullptr;
    return out != nullptr ? S_OK : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE SetFocus() override { return S_OK; }  // the window system's
  HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override {
    if (out == nullptr) return E_POINTER;
    *out = static_cast<IRawElementProviderFragmentRoot*>(this);
    AddRef();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double x, double y,
                                                     IRawElementProviderFragment** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    const std::shared_ptr<Server> s = live();
    if (s == nullptr) return UIA_E_ELEMENTNOTAVAILABLE;
    // Fractions are cut off, as PtInRect works on whole pixels.
    const POINT p{static_cast<LONG>(x), static_cast<LONG>(y)};
    const AccessibleNode* at = nullptr;
    // There is no break, so the last match wins: where the second and fifth node overlap, the
    // fifth is returned. PtInRect leaves out the right and bottom edges, so two nodes that merely
    // touch do not both match.
    for (const AccessibleNode& n : s->current.nodes) {
      const RECT r = desktop_rect(s->current.window, n.rect);
      if (PtInRect(&r, p)) at = &n;
    }
    if (at != nullptr) {
      *out = fragment_of(s, at->id);
    } else {
      *out = static_cast<IRawElementProviderFragment*>(this);
      // A point on no node belongs to the window itself, and the pointer handed out needs its own
      // reference.
      AddRef();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    const std::shared_ptr<Server> s = live();
    if (s == nullptr) return UIA_E_ELEMENTNOTAVAILABLE;
    // Counts on at most one focused node, since each match takes a new reference and overwrites
    // `out`. With none, `out` stays null and the focus is the window's.
    for (const AccessibleNode& n : s->current.nodes)
      if (n.states.focused) *out = fragment_of(s, n.id);
    return S_OK;
  }

 private:
  // A server that is no longer attached counts as gone, even if something still holds it. The
  // strong pointer returned keeps it for the rest of the call.
  std::shared_ptr<Server> live() const {
    std::shared_ptr<Server> s = server_.lock();
    return s != nullptr && s->attached ? s : nullptr;
  }
  std::weak_ptr<Server> server_;
  LONG references_ = 1;
};

// The provider of node `id`, made when first asked for; a new reference.
IRawElementProviderFragment* fragment_of(const std::shared_ptr<Server>& server,
                                         std::string_view id) {
  // Going through the cache gives a client the same object and runtime id each time it reaches the
  // same node.
  auto entry = server->fragments.find(id);
  if (entry == server->fragments.end()) {
    // Numbers only go up. A node that had 3, left the snapshot and came back after 6 was given out
    // gets 7, so clients see a new element.
    const int number = server->next_number++;
    auto* made = new UiaFragment(server, std::string(id), number);
    // The reference the object was born with goes to the map; the AddRef below is the caller's, so
    // a new provider leaves here with a count of two.
    entry = server->fragments.emplace(std::string(id), Server::Fragment{made, number}).first;
  }
  IRawElementProviderFragment* out = entry->second.provider;
  out->AddRef();
  return out;
}

// The root is made on first use and its first reference stays with the server. The query cannot
// fail, since UiaRoot answers this interface, and it adds the caller's reference.
IRawElementProviderFragmentRoot* root_of(const std::shared_ptr<Server>& server) {
  if (server->root == nullptr)
    server->root = static_cast<IRawElementProviderSimple*>(new UiaRoot(server));
  IRawElementProviderFragmentRoot* out = nullptr;
  server->root->QueryInterface(__uuidof(IRawElementProviderFragmentRoot),
                               reinterpret_cast<void**>(&out));
  return out;
}

// Swaps one reference for another: the caller's reference to `fragment` is used up and the result
// must be released.
IRawElementProviderSimple* simple(IRawElementProviderFragment* fragment) {
  IRawElementProviderSimple* out = nullptr;
  fragment->QueryInterface(__uuidof(IRawElementProviderSimple), reinterpret_cast<void**>(&out));
  // Released after the query, so the count cannot reach zero in between.
  fragment->Release();
  return out;
}

void raise_property(IRawElementProviderSimple* provider, PROPERTYID property,
                    std::string_view before, std::string_view after) {
  VARIANT old_value, new_value;
  VariantInit(&old_value);
  VariantInit(&new_value);
  set_text(&old_value, before);
  set_text(&new_value, after);
  UiaRaiseAutomationPropertyChangedEvent(provider, property, old_value, new_value);
  // The strings made by set_text are still ours after the event call and would leak without this.
  VariantClear(&old_value);
  VariantClear(&new_value);
}

}  // namespace

UINT uia_call_message() {
  // Windows gives the same number for this string each time, in the range 0xC000 to 0xFFFF, apart
  // from WM_USER and WM_APP messages. The static registers it once.
  static const UINT message = RegisterWindowMessageW(L"quillmere-uia-call");
  return message;
}

// To be called on the window's thread for uia_call_message(). `call` points to a std::function on
// the waiting sender's stack and must not be kept. A failure such as 0x80004003 is sign-extended
// in a 64-bit LRESULT, and the sender's cast cuts it back to the same 32 bits.
LRESULT uia_run_call(LPARAM call) {
  return static_cast<LRESULT>((*reinterpret_cast<std::function<HRESULT()>*>(call))());
}

// Passes on the parameters that came with the window's request. The references from root_of and
// from the query are both released, which leaves the server's own and whatever UI Automation took.
LRESULT uia_answer(const std::shared_ptr<Server>& server, WPARAM wparam, LPARAM lparam) {
  IRawElementProviderFragmentRoot* root = root_of(server);
  IRawElementProviderSimple* provider = nullptr;
  root->QueryInterface(__uuidof(IRawElementProviderSimple), reinterpret_cast<void**>(&provider));
  root->Release();
  const LRESULT result = UiaReturnRawElementProvider(server->hwnd, wparam, lparam, provider);
  provider->Release();
  return result;
}

// Must run after server.current has been replaced, with the former snapshot as `before`: the diff
// and the old and new values are taken from these two.
void uia_raise_events(Server& server, const AccessibleSnapshot& before) {
  const SnapshotDiff d = diff(before, server.current);
  // Done before asking whether anyone listens, so the cache sheds removed nodes in either case.
  for (const std::string& id : d.removed) {
    const auto entry = server.fragments.find(id);
    if (entry == server.fragments.end()) continue;
    // Gives up the map's reference only. A client may still hold the provider, which then finds no
    // node and answers that the element is not available.
    entry->second.provider->Release();
    server.fragments.erase(entry);
  }
  // fragment_of needs a shared pointer, because a new provider stores a weak one made from it.
  const std::shared_ptr<Server> self = server.self.lock();
  if (self == nullptr || !UiaClientsAreListening()) return;
  const auto each = [&](const std::vector<std::string>& ids, auto raise) {
    for (const std::string& id : ids) {
      const AccessibleNode* was = before.find(id);
      const AccessibleNode* now = server.current.find(id);
      // Events compare two states, so an id missing from either snapshot has nothing to report.
      if (was == nullptr || now == nullptr) continue;
      // Makes the provider if no client has asked for this node yet, so its events are raised all
      // the same.
      IRawElementProviderSimple* provider = simple(fragment_of(self, id));
      raise(provider, *was, *now);
      provider->Release();
    }
  };
  each(d.renamed,
       [](IRawElementProviderSimple* p, const AccessibleNode& was, const AccessibleNode& now) {
         raise_property(p, UIA_NamePropertyId, was.name, now.name);
         // The name change alone need not be spoken; the live region event is what prompts a
         // screen reader to read the new status.
         if (now.role == AccessibleRole::status_bar) UiaRaiseAutomationEvent(p, LIVE_REGION_EVENT);
       });
  each(d.text_changed,
       [](IRawElementProviderSimple* p, const AccessibleNode& was, const AccessibleNode& now) {
         // Other roles have no Value pattern, so a change of their text is not reported as a
         // value.
         if (now.role == AccessibleRole::entry)
           raise_property(p, UIA_ValueValuePropertyId, was.text, now.text);
       });
  each(d.restated,
       [&](IRawElementProviderSimple* p, const AccessibleNode& was, const AccessibleNode& now) {
         // Only the step from unfocused to focused counts: a node that was focused already and
         // changed some other state raises nothing, and neither does one in an inactive window.
         if (now.states.focused && !was.states.focused && server.current.window.active)
           UiaRaiseAutomationEvent(p, FOCUS_CHANGED_EVENT);
       });
  // With no root made yet, no client has reached the window, so there is nobody to tell.
  if (d.window_renamed && server.root != nullptr) {
    IRawElementProviderSimple* root = nullptr;
    server.root->QueryInterface(__uuidof(IRawElementProviderSimple),
                                reinterpret_cast<void**>(&root));
    raise_property(root, UIA_NamePropertyId, before.window.title, server.current.window.title);
    root->Release();
  }
}

// Drops the server's own references; objects that clients still hold live on until those release
// them. The map is cleared and the root set to null at once, because the pointers may now dangle.
void uia_detach(Server& server) {
  for (auto& [id, entry] : server.fragments) entry.provider->Release();
  server.fragments.clear();
  if (server.root != nullptr) server.root->Release();
  server.root = nullptr;
  // Clients that hold the window's providers are told they are gone.
  UiaReturnRawElementProvider(server.hwnd, 0, 0, nullptr);
}

}  // namespace ui
