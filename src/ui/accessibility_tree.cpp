/*
 * Turns a frame's widget records into accessible nodes, compares two such snapshots and applies
 * text edits to UTF-8 strings. build_snapshot filters the records and node_of maps each one kept.
 * diff matches nodes by id and reports only ids, so the new values are read from the later
 * snapshot. Character offsets become byte offsets in byte_offset, which also does the clamping.
 * Nothing is kept between calls.
 */
#include "ui/accessibility_tree.h"

#include <algorithm>
#include <unordered_map>

namespace ui {
namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The byte offset of character `n` of `text` (its size when it has fewer).
std::size_t byte_offset(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < n && at < text.size(); ++i) {
    // One byte is stepped over unconditionally, so a stray continuation byte still makes progress.
    // In "aéb" (bytes 61 C3 A9 62), n = 2 gives offset 3.
    ++at;
    while (at < text.size() && is_continuation(text[at])) ++at;
  }
  return at;
}

AccessibleNode node_of(const WidgetRecord& record) {
  AccessibleNode node;
  node.id = record.id;
  node.description = record.description;
  node.relations = record.relations;
  node.rect = record.rect;
  node.states.enabled = record.enabled;
  switch (record.kind) {
    case WidgetKind::button:
      node.role = AccessibleRole::push_button;
      node.name = record.name.empty() ? record.text : record.name;
      node.states.focusable = record.enabled;
      // A disabled button is reported as neither focusable nor focused, whatever the record says;
      // a text field's focus is passed on as it is.
      node.states.focused = record.focused && record.enabled;
      break;
    case WidgetKind::text_field:
      node.role = AccessibleRole::entry;
      // While the hint is shown the field is reported as empty, so the hint is not read out as
      // typed content.
      node.text = record.hint_shown ? std::string() : record.text;
      node.name = record.name;
      node.states.focusable = true;
      node.states.focused = record.focused;
      node.states.editable = true;
      node.states.single_line = true;
      break;
    default:
      // A record flagged both heading and status becomes a heading.
      node.role = record.heading  ? AccessibleRole::heading
                  : record.status ? AccessibleRole::status_bar
                                  : AccessibleRole::label;
      node.text = record.text;
      node.name = record.name.empty() ? record.text : record.name;
      break;
  }
  return node;
}

}  // namespace

const AccessibleNode* AccessibleSnapshot::find(std::string_view id) const {
  // Linear search; the pointer refers into nodes and lasts only until that vector is changed or
  // destroyed.
  const auto it =
      std::find_if(nodes.begin(), nodes.end(), [&](const AccessibleNode& n) { return n.id == id; });
  return it != nodes.end() ? &*it : nullptr;
}

AccessibleSnapshot build_snapshot(std::span<const WidgetRecord> records,
                                  const AccessibleWindow& window) {
  AccessibleSnapshot snapshot;
  snapshot.window = window;
  for (const WidgetRecord& record : records) {
    // node_of turns any other kind into a label-like node, so unwanted kinds have to be stopped
    // here.
    if (record.kind == WidgetKind::label || record.kind == WidgetKind::button ||
        record.kind == WidgetKind::text_field)
      snapshot.nodes.push_back(node_of(record));
  }
  return snapshot;
}

bool SnapshotDiff::empty() const {
  return created.empty() && removed.empty() && renamed.empty() && described.empty() &&
         text_changed.empty() && restated.empty() && relations_changed.empty() && moved.empty() &&
         !reordered && !window_renamed && !window_restated && !window_moved;
}

SnapshotDiff diff(const AccessibleSnapshot& before, const AccessibleSnapshot& after) {
  SnapshotDiff d;
  // Keys and pointers refer into before and after, which outlive the maps. With a repeated id,
  // emplace keeps the first node.
  std::unordered_map<std::string_view, const AccessibleNode*> old_nodes, new_nodes;
  for (const AccessibleNode& n : before.nodes) old_nodes.emplace(n.id, &n);
  for (const AccessibleNode& n : after.nodes) new_nodes.emplace(n.id, &n);
  for (const AccessibleNode& n : before.nodes)
    if (!new_nodes.contains(n.id)) d.removed.push_back(n.id);
  std::vector<std::string_view> kept_old, kept_new;
  for (const AccessibleNode& n : before.nodes)
    if (new_nodes.contains(n.id)) kept_old.push_back(n.id);
  for (const AccessibleNode& n : after.nodes) {
    const auto found = old_nodes.find(n.id);
    if (found == old_nodes.end()) {
      d.created.push_back(n.id);
      continue;
    }
    // Recorded before the role check, as kept_old also includes such nodes; a changed role alone
    // therefore does not count as reordering.
    kept_new.push_back(n.id);
    const AccessibleNode& o = *found->second;
    // A node whose role changed is another kind of platform object: made anew.
    if (o.role != n.role) {
      d.removed.push_back(n.id);
      d.created.push_back(n.id);
      continue;
    }
    if (o.name != n.name) d.renamed.push_back(n.id);
    if (o.description != n.description) d.described.push_back(n.id);
    if (o.text != n.text) d.text_changed.push_back(n.id);
    if (o.states != n.states) d.restated.push_back(n.id);
    if (o.relations != n.relations) d.relations_changed.push_back(n.id);
    if (o.rect != n.rect) d.moved.push_back(n.id);
  }
  // Compares only ids present in both, so additions and removals do not count. From A B C to C A
  // D, the kept lists are A C and C A: reordered.
  d.reordered = kept_old != kept_new;
  d.window_renamed = before.window.title != after.window.title;
  d.window_restated = before.window.active != after.window.active;
  d.window_moved = before.window.origin != after.window.origin ||
                   before.window.size != after.window.size ||
                   before.window.pixels_per_point != after.window.pixels_per_point;
  return d;
}

std::size_t utf8_length(std::string_view text) {
  std::size_t n = 0;
  // byte_offset works on the remaining text, so its result is added to at. For "aé", at goes 0, 1,
  // 3 and n ends at 2.
  for (std::size_t at = 0; at < text.size(); ++n) at = byte_offset(text.substr(at), 1) + at;
  return n;
}

std::string utf8_substring(std::string_view text, std::size_t start, std::size_t end) {
  // Also keeps the unsigned end - start below from wrapping around.
  if (end <= start) return {};
  const std::size_t from = byte_offset(text, start);
  // Counting resumes at from rather than at the beginning: "aéb" with 1..2 gives from = 1, to = 1
  // + 2 = 3, hence "é".
  const std::size_t to = from + byte_offset(text.substr(from), end - start);
  return std::string(text.substr(from, to - from));
}

std::string apply_text_edit(std::string_view text, const AccessAction& action) {
  switch (action.kind) {
    case AccessAction::Kind::set_text:
      return action.text;
    case AccessAction::Kind::insert_text: {
      // A start past the last character yields text.size(), so the insertion becomes an append.
      const std::size_t at = byte_offset(text, action.start);
      std::string edited(text.substr(0, at));
      edited += action.text;
      edited += text.substr(at);
      return edited;
    }
    case AccessAction::Kind::delete_text: {
      if (action.end <= action.start) return std::string(text);
      const std::size_t from = byte_offset(text, action.start);
      const std::size_t to = from + byte_offset(text.substr(from), action.end - action.start);
      std::string edited(text.substr(0, from));
      edited += text.substr(to);
      return edited;
    }
    case AccessAction::Kind::press:
    case AccessAction::Kind::grab_focus:
      break;
  }
  return std::string(text);
}

}  // namespace ui
