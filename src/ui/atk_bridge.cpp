// The accessibility bridge on Linux: ATK objects served to AT-SPI by atk-bridge, without GTK.
// Built as a module of its own that the program loads only when assistive technology is wanted
// (src/ui/atk_module_loader.cpp); it exports nothing but the entry points of ui/atk_module.h.
//
// Threads: a GLib main loop on a thread of its own owns GLib's default main context, where
// atk-bridge does all its D-Bus work; every ATK object is made, read and changed there only.
// The GUI thread meets it only in the exchange: a new snapshot is announced by an idle source
// on that context, and actions go back through the exchange's queue, which wakes the GUI loop.
//
// Objects: the application (the root ATK asks for) holds the window's frame, which holds one
// object per snapshot node, keyed by node id: made, renamed, re-stated and removed by the
// difference between the snapshot applied last and the new one, with the events a screen
// reader listens to raised from that difference. Queries read the snapshot applied last.
//
// Start-up: the application is registered with AT-SPI only once the accessibility bus exists
// (its name on the session bus is watched without activating anything) and the first snapshot
// is applied, since clients cache what they read first. GLib's log is silenced: the program
// prints nothing, whatever the libraries think of the desktop.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include <atk-bridge.h>
#include <atk/atk.h>
#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include "ui/atk_module.h"

namespace ui {
namespace {

constexpr const char* ACCESSIBILITY_BUS_NAME = "org.a11y.Bus";
constexpr const char* TOOLKIT_NAME = "quillmere";
constexpr const char* TOOLKIT_VERSION = "1";

struct Bridge {
  AtkModuleHost host{};
  std::string app_name{};
  AccessibleSnapshot current{};  // the snapshot applied last
  AtkObject* app = nullptr;
  AtkObject* frame = nullptr;
  std::unordered_map<std::string, AtkObject*> objects{};  // by node id
  bool has_snapshot = false;
  bool bus_seen = false;
  bool registered = false;
};

// ATK's root and toolkit queries take no user data; set once on the bridge's thread and used
// there only.
Bridge* the_bridge = nullptr;

void push_action(AccessAction action) {
  the_bridge->host.push_action(*the_bridge->host.exchange, std::move(action));
}

}  // namespace
}  // namespace ui

// ---- GObject types (C linkage names, as GLib's type macros make them) ----

extern "C" {

struct QmNode {
  AtkObject parent;
  char* id;
};
struct QmNodeClass {
  AtkObjectClass parent;
};
struct QmLabel {
  QmNode parent;
};
struct QmLabelClass {
  QmNodeClass parent;
};
struct QmButton {
  QmNode parent;
};
struct QmButtonClass {
  QmNodeClass parent;
};
struct QmEntry {
  QmNode parent;
};
struct QmEntryClass {
  QmNodeClass parent;
};
struct QmFrame {
  AtkObject parent;
};
struct QmFrameClass {
  AtkObjectClass parent;
};
struct QmApp {
  AtkObject parent;
};
struct QmAppClass {
  AtkObjectClass parent;
};

}  // extern "C"

namespace ui {
namespace {

const AccessibleNode* node_of(gpointer object) {
  if (the_bridge == nullptr) return nullptr;
  const char* id = reinterpret_cast<QmNode*>(object)->id;
  return id != nullptr ? the_bridge->current.find(id) : nullptr;
}

std::string id_of(gpointer object) {
  const char* id = reinterpret_cast<QmNode*>(object)->id;
  return id != nullptr ? id : "";
}

AtkRole atk_role(AccessibleRole role) {
  switch (role) {
    case AccessibleRole::heading:
      return ATK_ROLE_HEADING;
    case AccessibleRole::label:
      return ATK_ROLE_LABEL;
    case AccessibleRole::entry:
      return ATK_ROLE_ENTRY;
    case AccessibleRole::push_button:
      return ATK_ROLE_PUSH_BUTTON;
    case AccessibleRole::status_bar:
      return ATK_ROLE_STATUSBAR;
  }
  return ATK_ROLE_LABEL;
}

// Points of the window to desktop pixels (screen) or to the window's own pixels.
AtkRectangle to_pixels(const Rect& rect, AtkCoordType coords) {
  const AccessibleWindow& w = the_bridge->current.window;
  const float scale = w.pixels_per_point;
  const bool screen = coords == ATK_XY_SCREEN;
  AtkRectangle r;
  r.x = static_cast<gint>(std::lround(rect.x * scale + (screen ? w.origin.x : 0)));
  r.y = static_cast<gint>(std::lround(rect.y * scale + (screen ? w.origin.y : 0)));
  r.width = static_cast<gint>(std::lround(rect.width * scale));
  r.height = static_cast<gint>(std::lround(rect.height * scale));
  return r;
}

Rect frame_rect() {
  const AccessibleWindow& w = the_bridge->current.window;
  return {0, 0, w.size.x, w.size.y};
}

int index_of(const AccessibleSnapshot& snapshot, std::string_view id) {
  for (std::size_t i = 0; i < snapshot.nodes.size(); ++i)
    if (snapshot.nodes[i].id == id) return static_cast<int>(i);
  return -1;
}

// ---- nodes: AtkObject ----

void node_finalize(GObject* object) {
  g_free(reinterpret_cast<QmNode*>(object)->id);
  G_OBJECT_CLASS(g_type_class_peek(ATK_TYPE_OBJECT))->finalize(object);
}

AtkStateSet* node_ref_state_set(AtkObject* object) {
  AtkStateSet* set = atk_state_set_new();
  const AccessibleNode* node = node_of(object);
  if (node == nullptr) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  atk_state_set_add_state(set, ATK_STATE_VISIBLE);
  atk_state_set_add_state(set, ATK_STATE_SHOWING);
  const AccessibleStates& s = node->states;
  if (s.enabled) {
    atk_state_set_add_state(set, ATK_STATE_ENABLED);
    atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
  }
  if (s.focusable) atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
  if (s.focused) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
  if (s.editable) atk_state_set_add_state(set, ATK_STATE_EDITABLE);
  if (s.single_line) atk_state_set_add_state(set, ATK_STATE_SINGLE_LINE);
  return set;
}

gint node_index_in_parent(AtkObject* object) {
  return the_bridge != nullptr ? index_of(the_bridge->current, id_of(object)) : -1;
}

AtkRelationType atk_relation(Relation kind, bool inverse) {
  switch (kind) {
    case Relation::labelled_by:
      return inverse ? ATK_RELATION_LABEL_FOR : ATK_RELATION_LABELLED_BY;
    case Relation::controller_for:
      return inverse ? ATK_RELATION_CONTROLLED_BY : ATK_RELATION_CONTROLLER_FOR;
  }
  return ATK_RELATION_NULL;
}

// The node's own relations, and the inverse of every relation that names it.
AtkRelationSet* node_ref_relation_set(AtkObject* object) {
  AtkRelationSet* set = atk_relation_set_new();
  const std::string id = id_of(object);
  const auto add = [&](AtkRelationType type, const std::string& other) {
    const auto found = the_bridge->objects.find(other);
    if (found != the_bridge->objects.end())
      atk_relation_set_add_relation_by_type(set, type, found->second);
  };
  for (const AccessibleNode& node : the_bridge->current.nodes) {
    for (const WidgetRelation& relation : node.relations) {
      if (node.id == id) add(atk_relation(relation.kind, false), relation.target);
      if (relation.target == id) add(atk_relation(relation.kind, true), node.id);
    }
  }
  return set;
}

AtkAttributeSet* add_attribute(AtkAttributeSet* set, const char* name, const char* value) {
  auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
  attribute->name = g_strdup(name);
  attribute->value = g_strdup(value);
  return g_slist_append(set, attribute);
}

// A heading's level; a status line is a polite live region.
AtkAttributeSet* node_get_attributes(AtkObject* object) {
  AtkAttributeSet* set = nullptr;
  const AccessibleNode* node = node_of(object);
  if (node == nullptr) return set;
  if (node->role == AccessibleRole::heading) set = add_attribute(set, "level", "1");
  if (node->role == AccessibleRole::status_bar) {
    set = add_attribute(set, "live", "polite");
    set = add_attribute(set, "container-live", "polite");
    set = add_attribute(set, "atomic", "true");
  }
  return set;
}

// ---- nodes: AtkComponent ----

void node_get_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                      AtkCoordType coords) {
  const AccessibleNode* node = node_of(component);
  const AtkRectangle r = node != nullptr ? to_pixels(node->rect, coords) : AtkRectangle{};
  if (x != nullptr) *x = r.x;
  if (y != nullptr) *y = r.y;
  if (width != nullptr) *width = r.width;
  if (height != nullptr) *height = r.height;
}

gboolean node_grab_focus(AtkComponent* component) {
  const AccessibleNode* node = node_of(component);
  if (node == nullptr || !node->states.focusable) return FALSE;
  push_action({.kind = AccessAction::Kind::grab_focus, .id = node->id});
  return TRUE;
}

AtkLayer node_get_layer(AtkComponent*) { return ATK_LAYER_WIDGET; }

void node_component_init(AtkComponentIface* iface) {
  iface->get_extents = node_get_extents;
  iface->grab_focus = node_grab_focus;
  iface->get_layer = node_get_layer;
}

// ---- labels and entries: AtkText ----

std::string_view text_of(gpointer object) {
  const AccessibleNode* node = node_of(object);
  return node != nullptr ? std::string_view(node->text) : std::string_view();
}

gint length_of(gpointer object) { return static_cast<gint>(utf8_length(text_of(object))); }

gchar* text_get_text(AtkText* text, gint start, gint end) {
  const std::string_view whole = text_of(text);
  const std::size_t from = static_cast<std::size_t>(std::max(0, start));
  const std::size_t to = end < 0 ? utf8_length(whole) : static_cast<std::size_t>(end);
  return g_strdup(utf8_substring(whole, from, to).c_str());
}

gint text_get_character_count(AtkText* text) { return length_of(text); }

gint text_get_caret_offset(AtkText* text) {
  const AccessibleNode* node = node_of(text);
  return node != nullptr && node->role == AccessibleRole::entry ? length_of(text) : 0;
}

gunichar text_get_character_at_offset(AtkText* text, gint offset) {
  const std::string one =
      utf8_substring(text_of(text), static_cast<std::size_t>(std::max(0, offset)),
                     static_cast<std::size_t>(std::max(0, offset)) + 1);
  return one.empty() ? 0 : g_utf8_get_char(one.c_str());
}

// Every text is one line: a character is itself, any larger unit the whole line (what Orca
// reads a field or a label by).
gchar* text_at(AtkText* text, gint offset, bool character, gint* start, gint* end) {
  const gint length = length_of(text);
  const gint at = std::clamp(offset, 0, length);
  const gint from = character ? at : 0;
  const gint to = character ? std::min(at + 1, length) : length;
  if (start != nullptr) *start = from;
  if (end != nullptr) *end = to;
  return text_get_text(text, from, to);
}

gchar* text_get_text_at_offset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start,
                               gint* end) {
  return text_at(text, offset, boundary == ATK_TEXT_BOUNDARY_CHAR, start, end);
}

gchar* text_get_string_at_offset(AtkText* text, gint offset, AtkTextGranularity granularity,
                                 gint* start, gint* end) {
  return text_at(text, offset, granularity == ATK_TEXT_GRANULARITY_CHAR, start, end);
}

gint text_get_n_selections(AtkText*) { return 0; }

void text_init(AtkTextIface* iface) {
  iface->get_text = text_get_text;
  iface->get_character_count = text_get_character_count;
  iface->get_caret_offset = text_get_caret_offset;
  iface->get_character_at_offset = text_get_character_at_offset;
  iface->get_text_at_offset = text_get_text_at_offset;
  iface->get_string_at_offset = text_get_string_at_offset;
  iface->get_n_selections = text_get_n_selections;
}

// ---- buttons: AtkAction ----

gint action_get_n_actions(AtkAction*) { return 1; }

gboolean action_do_action(AtkAction* action, gint index) {
  const AccessibleNode* node = node_of(action);
  if (index != 0 || node == nullptr || !node->states.enabled) return FALSE;
  push_action({.kind = AccessAction::Kind::press, .id = node->id});
  return TRUE;
}

const gchar* action_get_name(AtkAction*, gint index) { return index == 0 ? "click" : nullptr; }

void action_init(AtkActionIface* iface) {
  iface->get_n_actions = action_get_n_actions;
  iface->do_action = action_do_action;
  iface->get_name = action_get_name;
}

// ---- entries: AtkEditableText ----

void push_edit(gpointer object, AccessAction action) {
  action.id = id_of(object);
  push_action(std::move(action));
}

void editable_set_text_contents(AtkEditableText* text, const gchar* contents) {
  push_edit(text,
            {.kind = AccessAction::Kind::set_text, .text = contents != nullptr ? contents : ""});
}

void editable_insert_text(AtkEditableText* text, const gchar* string, gint length, gint* position) {
  if (string == nullptr || position == nullptr) return;
  const std::string inserted = length < 0 ? std::string(string) : std::string(string, length);
  push_edit(text, {.kind = AccessAction::Kind::insert_text,
                   .text = inserted,
                   .start = static_cast<std::size_t>(std::max(0, *position))});
  *position += static_cast<gint>(utf8_length(inserted));
}

void editable_delete_text(AtkEditableText* text, gint start, gint end) {
  push_edit(text, {.kind = AccessAction::Kind::delete_text,
                   .start = static_cast<std::size_t>(std::max(0, start)),
                   .end = end < 0 ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(end)});
}

void editable_init(AtkEditableTextIface* iface) {
  iface->set_text_contents = editable_set_text_contents;
  iface->insert_text = editable_insert_text;
  iface->delete_text = editable_delete_text;
}

// ---- the frame ----

gint frame_get_n_children(AtkObject*) {
  return static_cast<gint>(the_bridge->current.nodes.size());
}

AtkObject* frame_ref_child(AtkObject*, gint index) {
  const std::vector<AccessibleNode>& nodes = the_bridge->current.nodes;
  if (index < 0 || static_cast<std::size_t>(index) >= nodes.size()) return nullptr;
  const auto found = the_bridge->objects.find(nodes[static_cast<std::size_t>(index)].id);
  return found != the_bridge->objects.end() ? ATK_OBJECT(g_object_ref(found->second)) : nullptr;
}

gint frame_index_in_parent(AtkObject*) { return 0; }

AtkStateSet* frame_ref_state_set(AtkObject*) {
  AtkStateSet* set = atk_state_set_new();
  for (const AtkStateType state :
       {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_VISIBLE, ATK_STATE_SHOWING})
    atk_state_set_add_state(set, state);
  if (the_bridge->current.window.active) atk_state_set_add_state(set, ATK_STATE_ACTIVE);
  return set;
}

void frame_get_extents(AtkComponent*, gint* x, gint* y, gint* width, gint* height,
                       AtkCoordType coords) {
  const AtkRectangle r = to_pixels(frame_rect(), coords);
  if (x != nullptr) *x = r.x;
  if (y != nullptr) *y = r.y;
  if (width != nullptr) *width = r.width;
  if (height != nullptr) *height = r.height;
}

AtkObject* frame_ref_accessible_at_point(AtkComponent*, gint x, gint y, AtkCoordType coords) {
  for (const AccessibleNode& node : the_bridge->current.nodes) {
    const AtkRectangle r = to_pixels(node.rect, coords);
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) {
      const auto found = the_bridge->objects.find(node.id);
      if (found != the_bridge->objects.end()) return ATK_OBJECT(g_object_ref(found->second));
    }
  }
  return nullptr;
}

AtkLayer frame_get_layer(AtkComponent*) { return ATK_LAYER_WINDOW; }

void frame_component_init(AtkComponentIface* iface) {
  iface->get_extents = frame_get_extents;
  iface->ref_accessible_at_point = frame_ref_accessible_at_point;
  iface->get_layer = frame_get_layer;
}

void frame_window_init(AtkWindowIface*) {}

// ---- the application ----

gint app_get_n_children(AtkObject*) { return 1; }

AtkObject* app_ref_child(AtkObject*, gint index) {
  return index == 0 ? ATK_OBJECT(g_object_ref(the_bridge->frame)) : nullptr;
}

AtkObject* util_get_root() { return the_bridge != nullptr ? the_bridge->app : nullptr; }
const gchar* util_get_toolkit_name() { return TOOLKIT_NAME; }
const gchar* util_get_toolkit_version() { return TOOLKIT_VERSION; }

}  // namespace
}  // namespace ui

extern "C" {

// NOLINTBEGIN: GLib's type macros, which define what their names say.
G_DEFINE_TYPE_WITH_CODE(QmNode, qm_node, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, ui::node_component_init))
G_DEFINE_TYPE_WITH_CODE(QmLabel, qm_label, qm_node_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, ui::text_init))
G_DEFINE_TYPE_WITH_CODE(QmButton, qm_button, qm_node_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, ui::action_init))
G_DEFINE_TYPE_WITH_CODE(QmEntry, qm_entry, qm_node_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, ui::text_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_EDITABLE_TEXT, ui::editable_init))
G_DEFINE_TYPE_WITH_CODE(QmFrame, qm_frame, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, ui::frame_component_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_WINDOW, ui::frame_window_init))
G_DEFINE_TYPE(QmApp, qm_app, ATK_TYPE_OBJECT)
// NOLINTEND

static void qm_node_init(QmNode*) {}
static void qm_node_class_init(QmNodeClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = ui::node_finalize;
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->ref_state_set = ui::node_ref_state_set;
  atk->get_index_in_parent = ui::node_index_in_parent;
  atk->ref_relation_set = ui::node_ref_relation_set;
  atk->get_attributes = ui::node_get_attributes;
}
static void qm_label_init(QmLabel*) {}
static void qm_label_class_init(QmLabelClass*) {}
static void qm_button_init(QmButton*) {}
static void qm_button_class_init(QmButtonClass*) {}
static void qm_entry_init(QmEntry*) {}
static void qm_entry_class_init(QmEntryClass*) {}
static void qm_frame_init(QmFrame*) {}
static void qm_frame_class_init(QmFrameClass* klass) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_n_children = ui::frame_get_n_children;
  atk->ref_child = ui::frame_ref_child;
  atk->get_index_in_parent = ui::frame_index_in_parent;
  atk->ref_state_set = ui::frame_ref_state_set;
}
static void qm_app_init(QmApp*) {}
static void qm_app_class_init(QmAppClass* klass) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_n_children = ui::app_get_n_children;
  atk->ref_child = ui::app_ref_child;
}

}  // extern "C"

namespace ui {
namespace {

AtkObject* make_object(const AccessibleNode& node) {
  GType type = qm_label_get_type();
  if (node.role == AccessibleRole::entry) type = qm_entry_get_type();
  if (node.role == AccessibleRole::push_button) type = qm_button_get_type();
  AtkObject* object = ATK_OBJECT(g_object_new(type, nullptr));
  reinterpret_cast<QmNode*>(object)->id = g_strdup(node.id.c_str());
  atk_object_set_role(object, atk_role(node.role));
  atk_object_set_name(object, node.name.c_str());
  atk_object_set_description(object, node.description.c_str());
  atk_object_set_parent(object, the_bridge->frame);
  return object;
}

AtkObject* object_for(const std::string& id) {
  const auto found = the_bridge->objects.find(id);
  return found != the_bridge->objects.end() ? found->second : nullptr;
}

void notify_states(AtkObject* object, const AccessibleStates& before,
                   const AccessibleStates& after) {
  const std::pair<AtkStateType, bool AccessibleStates::*> states[] = {
      {ATK_STATE_ENABLED, &AccessibleStates::enabled},
      {ATK_STATE_SENSITIVE, &AccessibleStates::enabled},
      {ATK_STATE_FOCUSABLE, &AccessibleStates::focusable},
      {ATK_STATE_EDITABLE, &AccessibleStates::editable},
      {ATK_STATE_SINGLE_LINE, &AccessibleStates::single_line},
      {ATK_STATE_FOCUSED, &AccessibleStates::focused},
  };
  for (const auto& [state, member] : states) {
    if (before.*member != after.*member)
      atk_object_notify_state_change(object, state, after.*member);
  }
}

void replace_text(AtkObject* object, const std::string& before, const std::string& after) {
  if (!ATK_IS_TEXT(object)) return;
  const auto length = [](const std::string& t) { return static_cast<gint>(utf8_length(t)); };
  if (!before.empty())
    g_signal_emit_by_name(object, "text-remove", 0, length(before), before.c_str());
  if (!after.empty()) g_signal_emit_by_name(object, "text-insert", 0, length(after), after.c_str());
}

void maybe_register() {
  Bridge& b = *the_bridge;
  if (b.registered || !b.has_snapshot || !b.bus_seen) return;
  b.registered = true;
  atk_bridge_adaptor_init(nullptr, nullptr);
}

// Applies the newest snapshot handed over, raising the events of what changed.
gboolean apply_snapshot(gpointer) {
  Bridge& b = *the_bridge;
  std::optional<AccessibleSnapshot> next = b.host.take_snapshot(*b.host.exchange);
  if (!next) return G_SOURCE_REMOVE;
  const AccessibleSnapshot before = std::exchange(b.current, std::move(*next));
  const AccessibleSnapshot& after = b.current;
  const SnapshotDiff d = diff(before, after);

  for (const std::string& id : d.removed) {
    AtkObject* object = object_for(id);
    if (object == nullptr) continue;
    b.objects.erase(id);
    g_signal_emit_by_name(b.frame, "children-changed::remove", index_of(before, id), object);
    atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
    g_object_unref(object);
  }
  for (const std::string& id : d.created) {
    AtkObject* object = make_object(*after.find(id));
    b.objects[id] = object;
    g_signal_emit_by_name(b.frame, "children-changed::add", index_of(after, id), object);
  }
  for (const std::string& id : d.renamed)
    if (AtkObject* object = object_for(id))
      atk_object_set_name(object, after.find(id)->name.c_str());
  for (const std::string& id : d.described)
    if (AtkObject* object = object_for(id))
      atk_object_set_description(object, after.find(id)->description.c_str());
  for (const std::string& id : d.text_changed)
    if (AtkObject* object = object_for(id))
      replace_text(object, before.find(id)->text, after.find(id)->text);
  for (const std::string& id : d.restated)
    if (AtkObject* object = object_for(id))
      notify_states(object, before.find(id)->states, after.find(id)->states);
  for (const std::string& id : d.moved) {
    if (AtkObject* object = object_for(id)) {
      AtkRectangle r = to_pixels(after.find(id)->rect, ATK_XY_SCREEN);
      g_signal_emit_by_name(object, "bounds-changed", &r);
    }
  }
  if (d.window_renamed) atk_object_set_name(b.frame, after.window.title.c_str());
  if (d.window_restated) {
    atk_object_notify_state_change(b.frame, ATK_STATE_ACTIVE, after.window.active);
    g_signal_emit_by_name(b.frame, after.window.active ? "activate" : "deactivate");
  }
  if (d.window_moved) {
    AtkRectangle r = to_pixels(frame_rect(), ATK_XY_SCREEN);
    g_signal_emit_by_name(b.frame, "bounds-changed", &r);
  }
  if (!b.has_snapshot) {
    b.has_snapshot = true;
    maybe_register();
  }
  return G_SOURCE_REMOVE;
}

void bus_appeared() {
  the_bridge->bus_seen = true;
  maybe_register();
}

// The session bus's word that the accessibility bus has an owner now.
DBusHandlerResult owner_changed(DBusConnection*, DBusMessage* message, void*) {
  const char* name = nullptr;
  const char* old_owner = nullptr;
  const char* new_owner = nullptr;
  if (dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged") &&
      dbus_message_has_sender(message, DBUS_SERVICE_DBUS) &&
      dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &old_owner,
                            DBUS_TYPE_STRING, &new_owner, DBUS_TYPE_INVALID) &&
      std::strcmp(name, ACCESSIBILITY_BUS_NAME) == 0 && new_owner[0] != '\0')
    bus_appeared();
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

// Watches the accessibility bus's name on a session connection of its own, served by `context`,
// without auto-start: the bus is joined when something else has started it. The match is in
// place before the owner is asked for, so an owner that comes in between is not missed. No
// session bus means no watch, hence no registration.
void watch_accessibility_bus(GMainContext* context) {
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
  if (connection == nullptr) {
    dbus_error_free(&error);
    return;
  }
  dbus_connection_set_exit_on_disconnect(connection, FALSE);  // the window outlives the bus
  atspi_dbus_connection_setup_with_g_main(connection, context);
  dbus_connection_add_filter(connection, owner_changed, nullptr, nullptr);
  const std::string rule = std::string("type='signal',sender='") + DBUS_SERVICE_DBUS +
                           "',interface='" + DBUS_INTERFACE_DBUS +
                           "',member='NameOwnerChanged',arg0='" + ACCESSIBILITY_BUS_NAME + "'";
  dbus_bus_add_match(connection, rule.c_str(), &error);
  if (dbus_error_is_set(&error)) {
    dbus_error_free(&error);
    return;  // kept open: without the match no word of an owner comes, so none is acted on
  }
  const bool owned = dbus_bus_name_has_owner(connection, ACCESSIBILITY_BUS_NAME, &error);
  dbus_error_free(&error);
  if (owned) bus_appeared();
}

GLogWriterOutput drop_log(GLogLevelFlags, const GLogField*, gsize, gpointer) {
  return G_LOG_WRITER_HANDLED;
}
void drop_old_log(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

void run_bridge(Bridge* bridge) {
  GMainContext* context = g_main_context_default();
  g_main_context_acquire(context);
  g_log_set_writer_func(drop_log, nullptr, nullptr);
  g_log_set_default_handler(drop_old_log, nullptr);
  the_bridge = bridge;

  auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
  util->get_root = util_get_root;
  util->get_toolkit_name = util_get_toolkit_name;
  util->get_toolkit_version = util_get_toolkit_version;

  bridge->app = ATK_OBJECT(g_object_new(qm_app_get_type(), nullptr));
  atk_object_set_role(bridge->app, ATK_ROLE_APPLICATION);
  atk_object_set_name(bridge->app, bridge->app_name.c_str());
  bridge->frame = ATK_OBJECT(g_object_new(qm_frame_get_type(), nullptr));
  atk_object_set_role(bridge->frame, ATK_ROLE_FRAME);
  atk_object_set_parent(bridge->frame, bridge->app);

  watch_accessibility_bus(context);
  g_idle_add(apply_snapshot, nullptr);  // one may have been handed over before this thread ran
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  g_main_loop_run(loop);  // for the rest of the process
}

}  // namespace

}  // namespace ui

// The entry points, the module's only exported symbols (it is built with hidden visibility).
extern "C" {

__attribute__((visibility("default"))) bool quillmere_atk_bridge_start_1(
    const ui::AtkModuleHost* host, const char* app_name) {
  // Never freed: its thread runs until the process ends, and nothing waits for it.
  auto* bridge = new ui::Bridge{.host = *host, .app_name = app_name};
  try {
    std::thread(ui::run_bridge, bridge).detach();
  } catch (const std::system_error&) {
    delete bridge;
    return false;  // no thread: the window runs without assistive technology
  }
  return true;
}

__attribute__((visibility("default"))) void quillmere_atk_bridge_snapshot_ready_1() {
  g_idle_add(ui::apply_snapshot, nullptr);
}

}  // extern "C"
