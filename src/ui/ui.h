#pragma once
// Our thin layer over the immediate-mode toolkit: the drawing operations the program's views
// use, in points, with no toolkit type in sight. A Context is valid for one frame only and is
// used on the GUI thread only. Containers take their content as a callable that runs at once.
// The toolkit's default spacing between consecutive items applies beside every space asked
// for. Widgets that keep state between frames (an edit in progress, focus, a selection) are
// identified by their role inside the keyed scopes around them (`keyed`), so the state stays
// with what the widget stands for whatever is drawn before it. Containers and plain labels are
// identified by their position inside the innermost keyed scope (or the window).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/font_set.h"

namespace ui {

struct Color {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

struct Vec2 {
  float x = 0, y = 0;
  friend bool operator==(const Vec2&, const Vec2&) = default;
};

// A rectangle in points, relative to the window's top-left corner.
struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  Vec2 centre() const { return {x + width / 2, y + height / 2}; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

inline constexpr float DEFAULT_TEXT_SIZE = 14.0f;

// What a label does when its text is wider than the space it has: in a row, up to the row's
// right-to-left area (less the item spacing); in a right-to-left area, up to where the area
// begins; in a column, up to its right edge. The text itself is never changed.
enum class Fit {
  overflow,  // drawn whole, over whatever lies there
  clip,      // cut after the last character that fits; the whole text in a tooltip on hover
  shrink,    // drawn at the largest smaller whole size, down to min_size, that fits; below
             // that, its start is cut behind a "…"; the whole text in a tooltip on hover
};

struct LabelStyle {
  float size = DEFAULT_TEXT_SIZE;  // font size in points
  std::optional<Color> color{};    // none: the toolkit's text colour
  bool strong = false;             // drawn bold
  bool monospace = false;          // the monospace family instead of the proportional one
  bool selectable = false;         // the user can select the text with the pointer and copy it
  Fit fit = Fit::overflow;
  float min_size = 0;  // Fit::shrink: the smallest size to draw at
};

struct ButtonStyle {
  float text_size = DEFAULT_TEXT_SIZE;
  bool strong = false;
  bool enabled = true;  // a disabled button has the disabled look and reports no click
  Vec2 min_size{};
};

struct Margins {
  float left = 0, right = 0, top = 0, bottom = 0;
};

// Look of a panel or framed group. No stroke when stroke_width is 0.
struct FrameStyle {
  Color fill{};
  Color stroke{};
  float stroke_width = 0;
  float corner_radius = 0;
  Margins inner{};
};

// How one widget stands to another, for assistive technology.
enum class Relation {
  labelled_by,     // the target's text names it (a field and its row's label)
  controller_for,  // it changes what the target shows (a field and its result)
};
struct WidgetRelation {
  Relation kind = Relation::labelled_by;
  std::string target;  // the other widget's record id
  friend bool operator==(const WidgetRelation&, const WidgetRelation&) = default;
};

// What assistive technology is told of a widget beyond what it draws (Context::accessible).
struct Accessible {
  std::string name{};    // empty: its text
  bool heading = false;  // a label that heads the window
  bool status = false;   // a status line, whose changes are announced without interrupting
  std::vector<std::pair<Relation, std::string_view>> relations{};  // targets: roles in its scope
};

// What a test, and assistive technology, can see of one drawn widget (kept only while
// recording is switched on).
enum class WidgetKind { label, button, text_field, separator, panel, group, tooltip };
struct WidgetRecord {
  WidgetKind kind = WidgetKind::label;
  std::string id{};              // keys of the scopes around it and its role, "USD/amount";
                                 // unique in the frame (repeats and unnamed widgets: "#2"...)
  std::string text{};            // label text, button label, field contents (hint when empty)
                                 // and a tooltip's text; a cut label still has its whole text
  std::optional<Color> color{};  // text colour of labels; fill of panels and groups
  float text_size = 0;           // the size drawn at (a shrunk label's smaller one)
  bool strong = false;
  bool monospace = false;
  bool enabled = true;
  bool focused = false;       // fields and buttons: it has the keyboard focus
  bool focus_frame = false;   // the focus frame is drawn around it (focus moved by keyboard)
  Rect rect{};                // in points
  bool hint_shown = false;    // a field that is empty and shows its hint as `text`
  std::string name{};         // Accessible::name
  std::string description{};  // a cut or shrunk label's whole text (what its tooltip shows)
  bool heading = false;
  bool status = false;
  std::vector<WidgetRelation> relations{};
};

// The per-frame outputs the window shell acts on after the frame.
struct FrameOutput {
  std::optional<std::chrono::nanoseconds> redraw_after;  // earliest timed redraw asked for
  std::optional<std::string> copy_text;                  // text to put on the clipboard
  bool redraw_now = false;  // the layer needs another frame at once (layout or fonts settling)
};

struct FrameState;  // the layer's per-frame state, defined in ui.cpp

class Context {
 public:
  explicit Context(FrameState& state) : state_(state) {}
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // The full-window panel; its content is laid out top to bottom, left-aligned.
  template <class Body> void panel(const FrameStyle& style, Body&& body) {
    begin_panel(style);
    body();
    end_panel();
  }
  // A group with fill, border, rounded corners and inner margins over the available width;
  // its content is laid out top to bottom.
  template <class Body> void framed_group(const FrameStyle& style, Body&& body) {
    begin_framed_group(style);
    body();
    end_framed_group();
  }
  // Left to right over the full available width, items centred vertically; at least as tall
  // as an interactive widget.
  template <class Body> void horizontal(Body&& body) {
    begin_horizontal();
    body();
    end_horizontal();
  }
  // Top to bottom, left-aligned, exactly `width` points wide; inside a horizontal row it is
  // one item of that row.
  template <class Body> void column(float width, Body&& body) {
    begin_column(width);
    body();
    end_column();
  }
  // Draws `body` under `key` (e.g. a currency code): the widgets inside are identified by the
  // key and their roles, not by where the scope stands in the frame. Keys of sibling scopes
  // must differ. Lays nothing out itself.
  template <class Body> void keyed(std::string_view key, Body&& body) {
    begin_keyed(key);
    body();
    end_keyed();
  }
  // Over the rest of the current horizontal row: items placed from the right edge leftwards,
  // centred vertically.
  template <class Body> void right_to_left(Body&& body) {
    begin_right_to_left();
    body();
    end_right_to_left();
  }

  // One line of text. A selectable one shows no caret and is no Tab stop: a drag selects,
  // a double click or Ctrl+A selects all of it, Ctrl+C copies the selection (through this
  // frame's text to copy). `role` names it among its scope's widgets.
  void label(std::string_view text, const LabelStyle& style, std::string_view role = {});
  // Text that a later frame may draw in `style` (another state of a label or a button) but
  // this one does not: its characters join the atlas with this frame's, so that the frame
  // that shows it needs no font rebuild first. Nothing is drawn.
  void expect_text(std::string_view text, const LabelStyle& style);
  // Empty space of `points` along the current direction.
  void space(float points);
  // A horizontal line across the available width taking `spacing` points of height, the line
  // in the middle.
  void separator(float spacing);
  // True when the button was clicked in this frame: a primary click, or Enter, keypad Enter
  // or Space pressed while it has the keyboard focus (once per key press). At least min_size.
  // `role` identifies it inside its scope (unique there); its label may change freely.
  // Fields and enabled buttons are the Tab stops, in reading order (Shift+Tab goes back);
  // the one reached by keyboard shows a focus frame until a pointer press.
  bool button(std::string_view role, std::string_view text, const ButtonStyle& style);
  // A single-line field editing `text` in place, showing `hint` while it is empty, filling a
  // box of `box` points placed at the current position, in the font of a default label. An edit
  // is in `text` when this returns, so the rest of the frame sees it. Reached by Tab, it is
  // being edited with its whole text selected; a click places the cursor.
  // `role` identifies it inside its scope (unique there).
  void text_field(std::string_view role, std::string& text, std::string_view hint, Vec2 box);

  // Tells assistive technology more of the widget `role` of the current scope that this
  // frame drew last (nothing when it drew none, or while not recording).
  void accessible(std::string_view role, const Accessible& info);

  // Asks for another frame after `delay`; the earliest request of a frame wins.
  void request_redraw_after(std::chrono::nanoseconds delay);
  // Hands `text` to the shell, which puts it on the clipboard after this frame.
  void copy_text(std::string text);
  // Replaces the font set; later frames draw with it.
  void set_fonts(FontSet fonts);

 private:
  void begin_panel(const FrameStyle& style);
  void end_panel();
  void begin_framed_group(const FrameStyle& style);
  void end_framed_group();
  void begin_horizontal();
  void end_horizontal();
  void begin_column(float width);
  void end_column();
  void begin_keyed(std::string_view key);
  void end_keyed();
  void begin_right_to_left();
  void end_right_to_left();

  FrameState& state_;
};

}  // namespace ui
