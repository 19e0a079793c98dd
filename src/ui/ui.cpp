#define IMGUI_DEFINE_MATH_OPERATORS
#include "ui/ui.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "ui/accessibility_tree.h"
#include "ui/focus_order.h"
#include "ui/font_atlas.h"
#include "ui/label_selection.h"
#include "ui/text_fit.h"
#include "ui/toolkit.h"

// Layout works in toolkit units (points times the display's units per point); only widget
// records and the callers' sizes are in points.
//
// The toolkit places items top to bottom by itself. Rows and right-to-left areas place each
// item explicitly: a leaf's size is known before it is drawn, and a container's comes from
// the previous frame, kept in the window's storage under the container's ID. A row centres
// its items in the height it measured in the previous frame; when a measured size changes,
// the frame asks for another one at once so the layout settles before anyone sees it.
//
// IDs: a keyed scope pushes its key, a stateful leaf its role, so an edit, focus or selection
// follows what the widget stands for. Containers and unnamed labels take the next index among
// their container's children (restarting inside each keyed scope); containers push theirs.
//
// Keyboard focus is the layer's own (focus_order.h): the toolkit gives buttons no Tab stop,
// so its keyboard navigation is switched off in the panel and each frame lists the fields and
// buttons in reading order, which the next frame's keys step through. A field reached by Tab
// is made the toolkit's active field with its text selected; a pointer press moves the focus
// to what it pressed.
//
// Index of this file:
// [SECTION] Frame state: open containers, placement, widget records, the focus frame
// [SECTION] Fonts and the layout of a label's text
// [SECTION] Keyboard focus
// [SECTION] Selection within a label, and drawing its text
// [SECTION] Starting and finishing a frame
// [SECTION] Containers
// [SECTION] Leaves: label, space, separator, button, text field
// [SECTION] Per-frame outputs

namespace ui {

//-------------------------------------------------------------------------------------------------
// [SECTION] Frame state: open containers, placement, widget records, the focus frame
//-------------------------------------------------------------------------------------------------

// The focus frame: a line of 2 points, 3 points outside the control.
constexpr float FOCUS_THICKNESS = 2.0f;
constexpr float FOCUS_DISTANCE = 3.0f;

enum class Flow { vertical, horizontal, right_to_left };

struct Level {
  Flow flow = Flow::vertical;
  std::size_t first_focusable = 0;  // right-to-left areas: its first entry in the tab order
  std::size_t first_record = 0;     // right-to-left areas: its first widget record
  ImGuiID reserve_key = 0;          // rows: storage key of the width their right-to-left area took
  float reserved = 0;               // rows: that width as the previous frame left it
  bool reserve_read = false;        // rows: a label of this frame was fitted to it
  float left = 0, right = 0;        // horizontal extent for the children (units, screen)
  float top = 0;                    // rows and right-to-left areas: top of the row
  float height = 0;                 // rows and right-to-left areas: height to centre items in
  float cursor_x = 0;               // rows: next left edge; right-to-left: next right edge
  float measured = 0;               // rows and right-to-left areas: tallest item of this frame
  int next_child = 0;
  int record = -1;       // index of the container's widget record, if any
  ImGuiID size_key = 0;  // storage key of the container's measured height
  float expected = 0;    // that measured height as the previous frame left it
  ImDrawListSplitter* splitter = nullptr;
  const FrameStyle* frame = nullptr;
  ImVec2 origin;
  float width = 0;
};

struct FrameState {
  FontAtlas* fonts = nullptr;
  float scale = 1;  // units per point
  bool recording = false;
  FrameOutput output;
  std::vector<WidgetRecord> widgets;
  std::optional<FontSet> new_fonts;
  std::vector<Level> levels;
  std::vector<std::unique_ptr<ImDrawListSplitter>> splitters;
  std::size_t splitters_used = 0;
  std::string buffer;  // a null-terminated copy of a text for the toolkit
  std::string hint;
  std::vector<std::string> keys;  // the keyed scopes open now, outermost first
  std::vector<int> saved_next_child;

  // Kept between frames: the keyboard focus and the previous frame's controls in reading
  // order.
  KeyboardFocus focus;
  std::vector<Focusable> tab_order;  // this frame's, as drawn
  std::vector<Focusable> last_tab_order;
  // This frame only: the focused field is to become active with its text selected; the
  // button pressed by the keyboard.
  bool entering_field = false;
  ImGuiID activated = 0;
  Selection selection;  // kept between frames; at most one label has one
  // This frame only: what assistive technology asked for since the last frame.
  std::vector<AccessAction> actions;

  // Takes the first queued action of `kind` for the widget of `role` in the current scope.
  std::optional<AccessAction> take_action(std::string_view role, AccessAction::Kind kind) {
    if (actions.empty()) return std::nullopt;
    const std::string id = id_of(role);
    const auto it = std::find_if(actions.begin(), actions.end(), [&](const AccessAction& a) {
      return a.kind == kind && a.id == id;
    });
    if (it == actions.end()) return std::nullopt;
    AccessAction action = std::move(*it);
    actions.erase(it);
    return action;
  }
  // Gives the keyboard focus to `id` as Tab would (the focus frame shows).
  void focus_by_request(ImGuiID id) {
    focus = {id, true};
    if (ImGui::GetActiveID() != 0 && ImGui::GetActiveID() != id) ImGui::ClearActiveID();
  }

  Level& level() { return levels.back(); }

  int next_index() { return level().next_child++; }

  float available_width() {
    const Level& l = level();
    switch (l.flow) {
      case Flow::vertical:
        return std::max(0.0f, l.right - ImGui::GetCursorScreenPos().x);
      case Flow::horizontal:
        return std::max(0.0f, l.right - l.cursor_x);
      case Flow::right_to_left:
        return std::max(0.0f, l.cursor_x - l.left);
    }
    return 0;
  }

  // The width (whole units) a label may take before it runs into what follows: in a row, up
  // to its right-to-left area of the previous frame and the item spacing before it; in a
  // right-to-left area, up to where the area begins.
  float room_for_text() {
    Level& l = levels.back();
    float room = 0;
    switch (l.flow) {
      case Flow::vertical:
        room = l.right - ImGui::GetCursorScreenPos().x;
        break;
      case Flow::horizontal:
        room = l.right - l.cursor_x;
        if (l.reserved > 0) room -= l.reserved + ImGui::GetStyle().ItemSpacing.x;
        l.reserve_read = true;
        break;
      case Flow::right_to_left:
        room = l.cursor_x - l.left;
        break;
    }
    return std::max(0.0f, std::floor(room));
  }

  // Moves the toolkit's cursor to where an item of `size` goes and returns that position.
  ImVec2 place(ImVec2 size) {
    const Level& l = level();
    if (l.flow == Flow::vertical) return ImGui::GetCursorScreenPos();
    const float y = l.top + std::max(0.0f, (l.height - size.y) / 2);
    const float x = l.flow == Flow::horizontal ? l.cursor_x : l.cursor_x - size.x;
    const ImVec2 pos(std::floor(x), std::floor(y));
    ImGui::SetCursorScreenPos(pos);
    return pos;
  }

  // Advances the current row past an item drawn at `rect` whose own height is `height`.
  void placed(const ImRect& rect, float height) {
    Level& l = level();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    if (l.flow == Flow::horizontal) l.cursor_x = rect.Max.x + spacing;
    if (l.flow == Flow::right_to_left) l.cursor_x = rect.Min.x - spacing;
    if (l.flow != Flow::vertical) l.measured = std::max(l.measured, height);
  }
  void placed_last_item() {
    const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    placed(rect, rect.GetHeight());
  }

  Rect to_points(const ImRect& r) const {
    const ImVec2 origin = ImGui::GetMainViewport()->Pos;
    return {(r.Min.x - origin.x) / scale, (r.Min.y - origin.y) / scale, r.GetWidth() / scale,
            r.GetHeight() / scale};
  }

  // The record's identity: the open scopes' keys and `role`, joined by "/".
  std::string id_of(std::string_view role) const {
    std::string id;
    for (const std::string& key : keys) {
      id += key;
      id += '/';
    }
    if (role.empty() && !id.empty()) id.pop_back();
    id += role;
    return id;
  }

  int record(WidgetRecord record) {
    if (!recording) return -1;
    widgets.push_back(std::move(record));
    return static_cast<int>(widgets.size()) - 1;
  }
  void record_item(WidgetRecord record) {
    if (!recording) return;
    record.rect = to_points(ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    widgets.push_back(std::move(record));
  }

  // A container's measured height from the previous frame (0 the first time).
  float remembered(ImGuiID key) const { return ImGui::GetStateStorage()->GetFloat(key, 0.0f); }
  // A new container level with the next identity among its parent's items (its ID scope is
  // pushed; the matching end pops it) and the height it measured in the previous frame.
  Level open_container(Flow flow) {
    ImGui::PushID(next_index());
    Level l;
    l.flow = flow;
    l.size_key = ImGui::GetID("size");
    l.expected = remembered(l.size_key);
    return l;
  }
  // Keeps a container's measured height; a change moves what is centred on it, so another
  // frame is needed at once.
  void remember(ImGuiID key, float expected, float measured, bool matters) {
    if (std::fabs(measured - expected) < 0.01f) return;
    ImGui::GetStateStorage()->SetFloat(key, measured);
    if (matters) output.redraw_now = true;
  }

  // Records a control in the tab order and draws its focus frame around `rect` (the look of
  // the toolkit's own navigation highlight).
  void focusable(ImGuiID id, bool enabled, bool field, const ImRect& rect) {
    tab_order.push_back({id, enabled, field});
    if (!shows_frame(focus, id, enabled)) return;
    // The line's middle runs FOCUS_DISTANCE outside the control.
    ImRect frame = rect;
    frame.Expand(FOCUS_DISTANCE * scale);
    ImGui::GetWindowDrawList()->AddRect(
        frame.Min, frame.Max, ImGui::GetColorU32(ImGuiCol_NavHighlight),
        ImGui::GetStyle().FrameRounding, 0, FOCUS_THICKNESS * scale);
  }

  ImDrawListSplitter* splitter() {
    if (splitters_used == splitters.size())
      splitters.push_back(std::make_unique<ImDrawListSplitter>());
    return splitters[splitters_used++].get();
  }

  // The smallest height of a row: that of a default text field or button.
  float frame_height() const {
    return DEFAULT_TEXT_SIZE * scale + 2 * ImGui::GetStyle().FramePadding.y;
  }
};

namespace {

ImU32 to_u32(Color c) { return IM_COL32(c.r, c.g, c.b, 255); }
ImVec4 to_vec4(Color c) { return ImGui::ColorConvertU32ToFloat4(to_u32(c)); }

WidgetRecord widget(WidgetKind kind, std::string_view text = {}, std::optional<Color> color = {}) {
  WidgetRecord record;
  record.kind = kind;
  record.text = std::string(text);
  record.color = color;
  return record;
}

//-------------------------------------------------------------------------------------------------
// [SECTION] Fonts and the layout of a label's text
//-------------------------------------------------------------------------------------------------

// Draws with the font of one font style; a style the atlas lacks gets the nearest font scaled.
class FontScope {
 public:
  FontScope(FrameState& state, FontStyle style) {
    const FontAtlas::Choice choice = state.fonts->choose(style);
    fonts_ = state.fonts;
    style_ = style;
    font_ = choice.font;
    saved_scale_ = font_->Scale;
    font_->Scale = choice.scale;
    ImGui::PushFont(font_);
  }
  ~FontScope() {
    // The scale goes back first: popping recomputes the size of the font underneath, which
    // may be this same one.
    font_->Scale = saved_scale_;
    ImGui::PopFont();
  }
  FontScope(const FontScope&) = delete;
  FontScope& operator=(const FontScope&) = delete;

  // Text drawn in this style, whose characters the atlas is to hold from the next rebuild.
  void drawing(std::string_view text) const { fonts_->note_text(text, style_); }
  // The same for text typed into a field, which gets the room the program's texts leave.
  void typing(std::string_view text) const { fonts_->note_text(text, style_, true); }

 private:
  FontAtlas* fonts_ = nullptr;
  FontStyle style_;
  ImFont* font_ = nullptr;
  float saved_scale_ = 1;
};

constexpr const char* ELLIPSIS = "\xE2\x80\xA6";  // U+2026

// What ImGui::TextUnformatted does for a text already measured at `size`, without measuring
// it again (every label is measured first to know whether it fits). Long or wrapped texts go
// through the toolkit's own path, which clips them line by line.
void text_of_size(const char* begin, const char* end, ImVec2 size) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (end - begin > 2000 || window->DC.TextWrapPos >= 0.0f) {
    ImGui::TextUnformatted(begin, end);
    return;
  }
  if (window->SkipItems) return;
  const ImVec2 at(window->DC.CursorPos.x,
                  window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
  const ImRect box(at, at + size);
  ImGui::ItemSize(size, 0.0f);
  if (!ImGui::ItemAdd(box, 0)) return;
  window->DrawList->AddText(ImGui::GetFont(), ImGui::GetFontSize(), box.Min,
                            ImGui::GetColorU32(ImGuiCol_Text), begin, end);
}

// The largest whole size from style.size down to style.min_size at which `text` fits in
// `room`.
float fitting_size(FrameState& s, std::string_view text, const LabelStyle& style, float room) {
  return ui::fitting_size(style.size, style.min_size, room, [&](float size) {
    const FontScope font(s, font_style(style, size));
    font.drawing(text);  // measured with its own glyphs once the atlas has them
    const float width = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
    return style.selectable ? std::ceil(width) + 1 : width;
  });
}

// Where a label's characters stand in the current font: x[i] is the left edge of character
// i relative to the text's start (x.back() the text's width), at[i] its byte offset.
// Characters first..last (exclusive) are drawn, the text's start at screen x `origin`.
struct TextRun {
  std::vector<float> x;
  std::vector<std::size_t> at;
  std::size_t first = 0, last = 0;
  float origin = 0;
  std::optional<float> ellipsis_x;  // where the "…" before a cut start stands (screen x)
};

// Lays `text` out in `rect`: whole, cut after the last character that fits (Fit::clip), or
// flush right with its start cut behind a "…" (Fit::shrink).
TextRun lay_out(std::string_view text, const ImRect& rect, Fit cut) {
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  TextRun run;
  const char* begin = text.data();
  const char* end = begin + text.size();
  float x = 0;
  for (const char* p = begin; p < end;) {
    unsigned int c = 0;
    const int length = std::max(1, ImTextCharFromUtf8(&c, p, end));
    run.x.push_back(x);
    run.at.push_back(static_cast<std::size_t>(p - begin));
    x += font->CalcTextSizeA(size, FLT_MAX, 0, p, p + length).x;
    p += length;
  }
  run.x.push_back(x);
  run.at.push_back(text.size());
  const float dots = cut == Fit::shrink ? font->CalcTextSizeA(size, FLT_MAX, 0, ELLIPSIS).x : 0;
  const FittedText fitted = fit_text(run.x, dots, rect.GetWidth(), cut);
  run.first = fitted.first;
  run.last = fitted.last;
  run.origin = rect.Min.x + fitted.origin;
  if (fitted.ellipsis) run.ellipsis_x = rect.Min.x + *fitted.ellipsis;
  return run;
}

std::string kind_name(WidgetKind kind) {
  switch (kind) {
    case WidgetKind::label:
      return "label";
    case WidgetKind::button:
      return "button";
    case WidgetKind::text_field:
      return "field";
    case WidgetKind::separator:
      return "separator";
    case WidgetKind::panel:
      return "panel";
    case WidgetKind::group:
      return "group";
    case WidgetKind::tooltip:
      return "tooltip";
  }
  return "widget";
}

//-------------------------------------------------------------------------------------------------
// [SECTION] Keyboard focus
//-------------------------------------------------------------------------------------------------

bool pressed_once(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); }

// Moves the keyboard focus for this frame's keys and pointer over the previous frame's
// controls; the button pressed by a key is reported when it is drawn.
void handle_keyboard(FrameState& s) {
  const ImGuiIO& io = ImGui::GetIO();
  FocusInput input;
  input.pointer_pressed = io.MouseClicked[0] || io.MouseClicked[1] || io.MouseClicked[2];
  input.tab = !io.KeyCtrl && !io.KeyAlt && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Tab));
  input.backwards = io.KeyShift;
  // Holding the key does not repeat the press.
  input.activate = pressed_once(ImGuiKey_Enter) || pressed_once(ImGuiKey_KeyPadEnter) ||
                   pressed_once(ImGuiKey_Space);
  input.control_active = ImGui::GetActiveID() != 0;
  const FocusStep step = step_focus(s.focus, s.last_tab_order, input);
  s.focus = step.focus;
  s.entering_field = step.entering_field;
  s.activated = step.activated;
  // The field being edited lets go; a field reached here becomes active when it is drawn.
  if (step.moved && ImGui::GetActiveID() != 0) ImGui::ClearActiveID();
}

//-------------------------------------------------------------------------------------------------
// [SECTION] Selection within a label, and drawing its text
//-------------------------------------------------------------------------------------------------

// Pointer and keys on a selectable label `id` whose text is laid out as `run`: a press
// starts a selection at the nearest character edge and a drag extends it; a double click
// or Ctrl+A selects everything, also what is cut off; Ctrl+C copies the selection; a press
// anywhere else drops it.
void select_text(FrameState& s, ImGuiID id, std::string_view text, const TextRun& run,
                 bool hovered) {
  const ImGuiIO& io = ImGui::GetIO();
  if (ImGui::GetActiveID() == id) ImGui::KeepAliveID(id);  // else the toolkit drops it
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
  LabelInput input;
  input.hovered = hovered;
  input.pressed = io.MouseClicked[0];
  input.double_clicked = io.MouseDoubleClicked[0];
  input.held = io.MouseDown[0];
  input.other_pressed = io.MouseClicked[1];
  input.pointer_at = nearest_edge(run.x, run.first, run.last, io.MousePos.x - run.origin);
  // While a field is being edited, the keys are the field's.
  input.keys_elsewhere = ImGui::GetActiveID() != 0 && ImGui::GetActiveID() != id;
  input.select_all = io.KeyCtrl && pressed_once(ImGuiKey_A);
  input.copy = io.KeyCtrl && pressed_once(ImGuiKey_C);
  const SelectionStep step = step_selection(s.selection, id, run.x.size() - 1, input);
  s.selection = step.selection;
  if (step.capture) ImGui::SetActiveID(id, ImGui::GetCurrentWindow());  // the drag is this label's
  if (step.release && ImGui::GetActiveID() == id) ImGui::ClearActiveID();
  if (step.copy) s.output.copy_text = std::string(selected_text(text, run.at, s.selection));
}

// Draws the characters of `run` that are shown, clipped to `rect`, over the selection's
// highlight.
void draw_run(const FrameState& s, std::string_view text, const TextRun& run, const ImRect& rect,
              ImGuiID id) {
  ImDrawList* draw_list = ImGui::GetWindowDrawList();
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  if (id != 0 && s.selection.id == id) {
    const CharacterRange shown = highlighted(s.selection, run.first, run.last);
    if (shown.lo < shown.hi) {
      draw_list->AddRectFilled(ImVec2(run.origin + run.x[shown.lo], rect.Min.y),
                               ImVec2(run.origin + run.x[shown.hi], rect.Max.y),
                               ImGui::GetColorU32(ImGuiCol_TextSelectedBg));
    }
  }
  const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
  const ImVec4 clip(rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
  if (run.ellipsis_x)
    draw_list->AddText(font, size, ImVec2(*run.ellipsis_x, rect.Min.y), colour, ELLIPSIS);
  draw_list->AddText(font, size, ImVec2(run.origin + run.x[run.first], rect.Min.y), colour,
                     text.data() + run.at[run.first], text.data() + run.at[run.last], 0, &clip);
}

}  // namespace

//-------------------------------------------------------------------------------------------------
// [SECTION] Starting and finishing a frame
//-------------------------------------------------------------------------------------------------

namespace detail {

void FrameStateDeleter::operator()(FrameState* state) const { delete state; }

FrameStatePtr make_frame_state() { return FrameStatePtr(new FrameState); }

void start_frame(FrameState& state, FontAtlas& fonts, float points_to_units, bool recording,
                 std::vector<AccessAction> actions) {
  state.actions = std::move(actions);
  state.fonts = &fonts;
  state.scale = points_to_units;
  state.recording = recording;
  state.output = {};
  state.widgets.clear();
  state.new_fonts.reset();
  state.levels.clear();
  state.keys.clear();
  state.saved_next_child.clear();
  state.splitters_used = 0;
  state.tab_order.clear();
  state.entering_field = false;
  state.activated = 0;
  handle_keyboard(state);
  // Outside any panel the toolkit draws into its implicit window, which it shows only when
  // something is drawn there (so this reads it without marking it used).
  const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
  Level root;
  root.left = window->DC.CursorPos.x;
  root.right = window->WorkRect.Max.x;
  state.levels.push_back(root);
}

FrameOutput finish_frame(FrameState& state, std::vector<WidgetRecord>& widgets,
                         std::optional<FontSet>& new_fonts) {
  IM_ASSERT(state.levels.size() == 1 && "a container was left open");
  // Every record gets an id of its own: an unnamed one its kind's name, a repeat a "#n" after
  // it, counted in drawing order (so these stay as stable as the layout around them).
  std::unordered_map<std::string, int> seen;
  for (WidgetRecord& record : state.widgets) {
    if (record.id.empty()) record.id = kind_name(record.kind);
    const int n = ++seen[record.id];
    if (n > 1) record.id += "#" + std::to_string(n);
  }
  state.actions.clear();  // those for widgets not drawn in this frame
  widgets.swap(state.widgets);
  state.last_tab_order.swap(state.tab_order);
  new_fonts = std::move(state.new_fonts);
  state.new_fonts.reset();
  return state.output;
}

}  // namespace detail

//-------------------------------------------------------------------------------------------------
// [SECTION] Containers
//-------------------------------------------------------------------------------------------------

void Context::begin_panel(const FrameStyle& style) {
  FrameState& s = state_;
  const int index = s.next_index();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, to_vec4(style.fill));
  constexpr ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
      ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBringToFrontOnFocus |
      ImGuiWindowFlags_NoNavInputs;  // the layer moves the keyboard focus itself
  s.buffer = "##panel" + std::to_string(index);
  ImGui::Begin(s.buffer.c_str(), nullptr, flags);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);

  const ImVec2 origin = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  Level l;
  l.left = origin.x + style.inner.left * s.scale;
  l.right = origin.x + size.x - style.inner.right * s.scale;
  WidgetRecord record = widget(WidgetKind::panel, {}, style.fill);
  record.rect = s.to_points(ImRect(origin, origin + size));
  l.record = s.record(std::move(record));
  ImGui::SetCursorScreenPos(ImVec2(l.left, origin.y + style.inner.top * s.scale));
  ImGui::BeginGroup();
  s.levels.push_back(l);
}

void Context::end_panel() {
  FrameState& s = state_;
  s.levels.pop_back();
  ImGui::EndGroup();
  ImGui::End();
}

void Context::begin_framed_group(const FrameStyle& style) {
  FrameState& s = state_;
  Level l = s.open_container(Flow::vertical);
  l.width = s.available_width();
  l.origin = s.place(ImVec2(l.width, l.expected));
  l.left = l.origin.x + style.inner.left * s.scale;
  l.right = l.origin.x + l.width - style.inner.right * s.scale;
  l.frame = &style;
  l.record = s.record(widget(WidgetKind::group, {}, style.fill));
  // The content goes on top, the frame underneath once the content's height is known.
  l.splitter = s.splitter();
  ImDrawList* draw_list = ImGui::GetWindowDrawList();
  l.splitter->Split(draw_list, 2);
  l.splitter->SetCurrentChannel(draw_list, 1);
  ImGui::BeginGroup();
  ImGui::SetCursorScreenPos(ImVec2(l.left, l.origin.y + style.inner.top * s.scale));
  ImGui::BeginGroup();
  s.levels.push_back(l);
}

void Context::end_framed_group() {
  FrameState& s = state_;
  const Level l = s.level();
  s.levels.pop_back();
  ImGui::EndGroup();
  const float content_bottom = ImGui::GetItemRectMax().y;
  const FrameStyle& style = *l.frame;
  const ImRect rect(
      ImFloor(l.origin),
      ImFloor(ImVec2(l.origin.x + l.width, content_bottom + style.inner.bottom * s.scale)));

  ImDrawList* draw_list = ImGui::GetWindowDrawList();
  l.splitter->SetCurrentChannel(draw_list, 0);
  const float radius = style.corner_radius * s.scale;
  if (style.stroke_width > 0) {
    // The border is the stroke colour filled under the fill, which is inset by its width:
    // whole-pixel edges make straight sides of exactly that width and colour, where a
    // stroked outline blends over two pixels.
    const float stroke = std::max(1.0f, std::round(style.stroke_width * s.scale));
    const ImVec2 inset(stroke, stroke);
    draw_list->AddRectFilled(rect.Min, rect.Max, to_u32(style.stroke), radius);
    draw_list->AddRectFilled(rect.Min + inset, rect.Max - inset, to_u32(style.fill),
                             std::max(0.0f, radius - stroke));
  } else {
    draw_list->AddRectFilled(rect.Min, rect.Max, to_u32(style.fill), radius);
  }
  l.splitter->Merge(draw_list);

  ImGui::GetCurrentWindow()->DC.CursorMaxPos = rect.Max;
  ImGui::EndGroup();
  s.remember(l.size_key, l.expected, rect.GetHeight(), s.level().flow != Flow::vertical);
  ImGui::PopID();
  if (l.record >= 0) s.widgets[l.record].rect = s.to_points(rect);
  s.placed(rect, rect.GetHeight());
}

void Context::begin_horizontal() {
  FrameState& s = state_;
  Level l = s.open_container(Flow::horizontal);
  l.reserve_key = ImGui::GetID("reserved");
  l.reserved = s.remembered(l.reserve_key);
  l.height = std::max(l.expected, s.frame_height());
  l.width = s.available_width();
  l.origin = s.place(ImVec2(l.width, l.height));
  l.left = l.origin.x;
  l.right = l.origin.x + l.width;
  l.top = l.origin.y;
  l.cursor_x = l.left;
  ImGui::BeginGroup();
  s.levels.push_back(l);
}

void Context::end_horizontal() {
  FrameState& s = state_;
  const Level l = s.level();
  s.levels.pop_back();
  const float height = std::max(l.measured, s.frame_height());
  ImGui::GetCurrentWindow()->DC.CursorMaxPos = ImVec2(l.right, l.top + height);
  ImGui::EndGroup();
  s.remember(l.size_key, l.expected, height, true);
  ImGui::PopID();
  s.placed(ImRect(l.origin, ImVec2(l.right, l.top + height)), height);
}

void Context::begin_column(float width) {
  FrameState& s = state_;
  Level l = s.open_container(Flow::vertical);
  l.width = width * s.scale;
  l.origin = s.place(ImVec2(l.width, l.expected));
  l.left = l.origin.x;
  l.right = l.origin.x + l.width;
  ImGui::BeginGroup();
  s.levels.push_back(l);
}

void Context::end_column() {
  FrameState& s = state_;
  const Level l = s.level();
  s.levels.pop_back();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->DC.CursorMaxPos.x = l.right;  // exactly the width asked for, whatever the content
  window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, l.origin.y);
  ImGui::EndGroup();
  const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  s.remember(l.size_key, l.expected, rect.GetHeight(), s.level().flow != Flow::vertical);
  ImGui::PopID();
  s.placed(rect, rect.GetHeight());
}

void Context::begin_keyed(std::string_view key) {
  FrameState& s = state_;
  ImGui::PushID(key.data(), key.data() + key.size());
  s.keys.emplace_back(key);
  s.saved_next_child.push_back(s.level().next_child);
  s.level().next_child = 0;
}

void Context::end_keyed() {
  FrameState& s = state_;
  s.level().next_child = s.saved_next_child.back() + 1;
  s.saved_next_child.pop_back();
  s.keys.pop_back();
  ImGui::PopID();
}

void Context::begin_right_to_left() {
  FrameState& s = state_;
  Level l = s.open_container(Flow::right_to_left);
  const Level& parent = s.level();
  if (parent.flow == Flow::vertical) {
    // Not inside a row: a line of its own over the available width.
    l.height = l.expected;
    l.origin = ImGui::GetCursorScreenPos();
    l.left = l.origin.x;
    l.right = parent.right;
  } else {
    // The rest of the row, centred in the row's height.
    l.height = parent.height;
    l.top = parent.top;
    l.left = parent.flow == Flow::horizontal ? parent.cursor_x : parent.left;
    l.right = parent.flow == Flow::horizontal ? parent.right : parent.cursor_x;
    l.origin = ImVec2(std::floor(l.left), parent.top);
  }
  l.top = l.origin.y;
  l.cursor_x = l.right;
  l.width = std::max(0.0f, l.right - l.left);
  l.first_focusable = s.tab_order.size();
  l.first_record = s.widgets.size();
  ImGui::SetCursorScreenPos(l.origin);
  ImGui::BeginGroup();
  s.levels.push_back(l);
}

void Context::end_right_to_left() {
  FrameState& s = state_;
  const Level l = s.level();
  s.levels.pop_back();
  // Drawn from the right, read from the left.
  std::reverse(s.tab_order.begin() + static_cast<std::ptrdiff_t>(l.first_focusable),
               s.tab_order.end());
  std::reverse(s.widgets.begin() + static_cast<std::ptrdiff_t>(l.first_record), s.widgets.end());
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->DC.CursorMaxPos.x = std::max(l.right, l.origin.x);
  window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, l.top + l.measured);
  ImGui::EndGroup();
  const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  Level& parent = s.level();
  if (parent.flow == Flow::vertical) s.remember(l.size_key, l.expected, l.measured, true);
  // What the row's labels before this area must leave free (from the next frame on); a
  // change moves them only where one was fitted to it.
  if (parent.flow == Flow::horizontal) {
    const float used = std::max(0.0f, l.right - l.cursor_x - ImGui::GetStyle().ItemSpacing.x);
    s.remember(parent.reserve_key, parent.reserved, used, parent.reserve_read);
  }
  ImGui::PopID();
  s.placed(rect, l.measured);
}

//-------------------------------------------------------------------------------------------------
// [SECTION] Leaves: label, space, separator, button, text field
//-------------------------------------------------------------------------------------------------

void Context::label(std::string_view text, const LabelStyle& style, std::string_view role) {
  FrameState& s = state_;
  const int index = s.next_index();
  const float room = style.fit == Fit::overflow ? FLT_MAX : s.room_for_text();
  const float size = style.fit == Fit::shrink ? fitting_size(s, text, style, room) : style.size;
  const bool shrunk = size < style.size;
  std::optional<FontScope> font(std::in_place, s, font_style(style, size));
  font->drawing(text);
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  ImVec2 full = ImGui::CalcTextSize(begin, end);
  // A selectable label is its text's width rounded up to whole units, and one unit more, so
  // that the edge after its last character is a place inside it where a press can start.
  if (style.selectable) full.x = std::ceil(full.x) + 1;
  const bool cut = full.x > room;
  if (cut) font->drawing(ELLIPSIS);
  const ImVec2 item(cut ? std::max(0.0f, std::floor(room)) : full.x, full.y);
  const ImVec2 pos = s.place(item);

  if (style.color) ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(*style.color));
  bool hovered = false;
  if (!style.selectable && !cut) {
    text_of_size(begin, end, full);
    hovered = ImGui::IsItemHovered();
  } else {
    const ImGuiID id = !style.selectable ? 0
                       : role.empty()    ? ImGui::GetCurrentWindow()->GetID(index)
                                         : ImGui::GetID(role.data(), role.data() + role.size());
    const ImRect rect(pos, pos + item);
    ImGui::ItemSize(rect);
    if (ImGui::ItemAdd(rect, id)) {
      hovered = id != 0 ? ImGui::ItemHoverable(rect, id) : ImGui::IsItemHovered();
      // Where each character stands is needed only for a cut text or a selection.
      const bool selecting =
          id != 0 && (s.selection.id == id || (hovered && ImGui::GetIO().MouseClicked[0]));
      if (cut || selecting) {
        const TextRun run = lay_out(text, rect, cut ? style.fit : Fit::overflow);
        if (id != 0) select_text(s, id, text, run, hovered);
        draw_run(s, text, run, rect, id);
      } else {
        if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
        const ImVec4 clip(rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
        ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), pos,
                                            ImGui::GetColorU32(ImGuiCol_Text), begin, end, 0,
                                            &clip);
      }
    }
  }
  if (style.color) ImGui::PopStyleColor();

  if (s.recording) {
    WidgetRecord record = widget(WidgetKind::label, text, style.color);
    record.id = s.id_of(role);
    record.text_size = size;
    record.strong = style.strong;
    record.monospace = style.monospace;
    if (cut || shrunk) record.description = record.text;
    s.record_item(std::move(record));
  }
  s.placed_last_item();

  // A text not shown whole is shown whole on hover, wrapped to the window's width.
  if ((cut || shrunk) && hovered && !s.selection.dragging) {
    font.reset();
    const FontScope tooltip_font(s, font_style(style, style.size));
    tooltip_font.drawing(text);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float padding = ImGui::GetStyle().WindowPadding.x;
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(viewport->Size.x, FLT_MAX));
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(viewport->Size.x - padding);
    ImGui::TextUnformatted(begin, end);
    ImGui::PopTextWrapPos();
    if (s.recording) {
      WidgetRecord record = widget(WidgetKind::tooltip, text);
      record.id = s.id_of(role) + "/tooltip";
      record.text_size = style.size;
      s.record_item(std::move(record));  // the wrapped text's rectangle
    }
    ImGui::EndTooltip();
  }
}

void Context::space(float points) {
  FrameState& s = state_;
  const float amount = points * s.scale;
  Level& l = s.level();
  switch (l.flow) {
    case Flow::vertical: {
      ImGuiWindow* window = ImGui::GetCurrentWindow();
      window->DC.CursorPos.y += amount;
      window->DC.CursorMaxPos.y = std::max(
          window->DC.CursorMaxPos.y, window->DC.CursorPos.y - ImGui::GetStyle().ItemSpacing.y);
      break;
    }
    case Flow::horizontal:
      l.cursor_x += amount;
      break;
    case Flow::right_to_left:
      l.cursor_x -= amount;
      break;
  }
}

void Context::separator(float spacing) {
  FrameState& s = state_;
  s.next_index();
  const ImVec2 size(s.available_width(), spacing * s.scale);
  const ImVec2 pos = s.place(size);
  ImGui::Dummy(size);
  const float y = std::floor(pos.y + size.y / 2);
  ImGui::GetWindowDrawList()->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + size.x, y),
                                      ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
  s.record_item(widget(WidgetKind::separator));
  s.placed_last_item();
}

bool Context::button(std::string_view role, std::string_view text, const ButtonStyle& style) {
  FrameState& s = state_;
  s.next_index();
  const FontScope font(s, {style.text_size, Family::proportional, style.strong});
  font.drawing(text);
  const ImGuiStyle& look = ImGui::GetStyle();
  const ImVec2 text_size = ImGui::CalcTextSize(text.data(), text.data() + text.size(), true);
  const ImVec2 size(std::max(text_size.x + 2 * look.FramePadding.x, style.min_size.x * s.scale),
                    std::max(text_size.y + 2 * look.FramePadding.y, style.min_size.y * s.scale));
  s.place(size);
  // The ID does not depend on the label, so a button whose label changes keeps its focus.
  s.buffer.assign(text);
  s.buffer += "###button";
  ImGui::PushID(role.data(), role.data() + role.size());
  ImGui::BeginDisabled(!style.enabled);
  const bool clicked = ImGui::Button(s.buffer.c_str(), size);
  ImGui::EndDisabled();
  ImGui::PopID();
  const ImGuiID id = ImGui::GetItemID();
  if (ImGui::IsItemActivated()) s.focus.id = id;  // a pointer press focuses it, frame hidden
  if (style.enabled && s.take_action(role, AccessAction::Kind::grab_focus)) s.focus_by_request(id);
  const bool pressed_by_request = s.take_action(role, AccessAction::Kind::press).has_value();
  const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  s.focusable(id, style.enabled, false, rect);
  if (s.recording) {
    WidgetRecord record = widget(WidgetKind::button, text);
    record.id = s.id_of(role);
    record.text_size = style.text_size;
    record.strong = style.strong;
    record.enabled = style.enabled;
    record.focused = id == s.focus.id;
    record.focus_frame = shows_frame(s.focus, id, style.enabled);
    s.record_item(std::move(record));
  }
  s.placed_last_item();
  return style.enabled && (clicked || s.activated == id || pressed_by_request);
}

void Context::text_field(std::string_view role, std::string& text, std::string_view hint,
                         Vec2 box) {
  FrameState& s = state_;
  s.next_index();
  const FontScope font(s, {DEFAULT_TEXT_SIZE, Family::proportional, false});
  const ImVec2 size(box.x * s.scale, box.y * s.scale);
  s.place(size);
  const float padding_y = std::max(0.0f, (size.y - ImGui::GetFontSize()) / 2);
  s.hint.assign(hint);
  ImGui::PushID(role.data(), role.data() + role.size());
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x, padding_y));
  ImGui::SetNextItemWidth(size.x);
  const ImGuiID id = ImGui::GetID("##field");
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const bool grabbed = s.take_action(role, AccessAction::Kind::grab_focus).has_value();
  if (grabbed) s.focus_by_request(id);
  // An edit asked for is typed text: the frame converts it at once. A field being edited
  // lets go of its own copy of the text and takes up the new one.
  bool edited = false;
  for (const AccessAction::Kind kind :
       {AccessAction::Kind::set_text, AccessAction::Kind::insert_text,
        AccessAction::Kind::delete_text}) {
    while (std::optional<AccessAction> edit = s.take_action(role, kind)) {
      text = apply_text_edit(text, *edit);
      edited = true;
    }
  }
  const bool reload = edited && ImGui::GetActiveID() == id;
  if (reload) ImGui::ClearActiveID();
  const bool entering = (s.entering_field && id == s.focus.id) || grabbed || reload;
  // Reached by Tab: the toolkit takes this as a keyboard request to edit, and selects all.
  if (entering) {
    g.NavActivateInputId = id;
    g.NavActivateFlags = ImGuiActivateFlags_PreferInput;
  }
  font.typing(text);
  font.drawing(hint);
  ImGui::InputTextWithHint("##field", s.hint.c_str(), &text,
                           entering ? ImGuiInputTextFlags_AutoSelectAll : 0);
  font.typing(text);  // what was typed or pasted in this frame
  if (entering) {
    g.NavActivateInputId = 0;
    g.NavActivateFlags = ImGuiActivateFlags_None;
  }
  ImGui::PopStyleVar();
  ImGui::PopID();
  if (ImGui::IsItemActive()) s.focus.id = id;  // also when a pointer press made it active
  const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  s.focusable(id, true, true, rect);
  if (s.recording) {
    WidgetRecord record = widget(WidgetKind::text_field, text.empty() ? s.hint : text);
    record.id = s.id_of(role);
    record.hint_shown = text.empty();
    record.text_size = DEFAULT_TEXT_SIZE;
    record.focused = id == s.focus.id;
    record.focus_frame = shows_frame(s.focus, id, true);
    s.record_item(std::move(record));
  }
  s.placed_last_item();
}

void Context::accessible(std::string_view role, const Accessible& info) {
  FrameState& s = state_;
  if (!s.recording) return;
  const std::string id = s.id_of(role);
  const auto it = std::find_if(s.widgets.rbegin(), s.widgets.rend(),
                               [&](const WidgetRecord& record) { return record.id == id; });
  if (it == s.widgets.rend()) return;
  it->name = info.name;
  it->heading = info.heading;
  it->status = info.status;
  for (const auto& [kind, target] : info.relations)
    it->relations.push_back({kind, s.id_of(target)});
}

void Context::expect_text(std::string_view text, const LabelStyle& style) {
  state_.fonts->note_text(text, font_style(style, style.size));
}

//-------------------------------------------------------------------------------------------------
// [SECTION] Per-frame outputs
//-------------------------------------------------------------------------------------------------

void Context::request_redraw_after(std::chrono::nanoseconds delay) {
  std::optional<std::chrono::nanoseconds>& after = state_.output.redraw_after;
  if (!after || delay < *after) after = delay;
}

void Context::copy_text(std::string text) { state_.output.copy_text = std::move(text); }

void Context::set_fonts(FontSet fonts) {
  state_.new_fonts = std::move(fonts);
  state_.output.redraw_now = true;
}

}  // namespace ui
