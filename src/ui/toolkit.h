#pragma once
// The toolkit instance behind the layer: one toolkit context, its font atlas and the layer's
// state between frames. The window shell and the headless test driver both run frames
// through it; neither the program's views nor its tests see the toolkit itself.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/accessibility_tree.h"
#include "ui/ui.h"

namespace ui {

// The most characters typed into fields that one font style rasterizes beyond printable ASCII
// and the program's own texts; later ones are drawn as U+FFFD while the fields hold them, and
// so are characters beyond U+FFFF, which the toolkit's glyphs cannot hold, and those that no
// font of the set has.
inline constexpr std::size_t MAX_STYLE_GLYPHS = 4000;

// What the application supplies to a window: its per-frame update.
class App {
 public:
  virtual ~App() = default;
  virtual void update(Context& ctx) = 0;
  // Asked on the GUI thread each time the window's event loop wakes (start_waking's wake among
  // the reasons): true when the App has something to show that no input, exposure or timed
  // redraw announced, such as what another thread handed over; a frame is then drawn at once.
  virtual bool wants_frame() { return false; }
  // Called once on the GUI thread when the window system is up, before the first frame drawn
  // in the window: from then until the App is destroyed, `wake` ends the event loop's wait and
  // may be called from any thread. The App is made before the window system starts.
  virtual void start_waking(const std::function<void()>& wake) { (void)wake; }
};

// Handed to the creator of the App; nothing in it is needed by this program.
struct CreationContext {};

// Input and display facts for one frame.
struct FrameInput {
  Vec2 display_size;             // the window's content area in toolkit units
  float points_to_units = 1.0f;  // toolkit units per point (the content scale on X11/Windows)
  float units_to_pixels = 1.0f;  // framebuffer pixels per unit (2 on a retina Mac)
  float delta_seconds = 1.0f / 60.0f;
  std::vector<AccessAction> actions;  // asked by assistive technology since the last frame
  float seconds_since_input = 0.0f;   // since the last pointer, key or text event
};

// How long an active text field's caret blinks after the last input; then it stays shown and
// asks for no more frames, so a window with a field active idles too.
inline constexpr float CARET_BLINK_SECONDS = 10.0f;

class Toolkit {
 public:
  // Creates the toolkit context (light style, no ini file, no log, keyboard navigation) and
  // builds the font atlas with the default font set, so a renderer can upload it at once.
  Toolkit();
  ~Toolkit();
  Toolkit(const Toolkit&) = delete;
  Toolkit& operator=(const Toolkit&) = delete;

  // Switches keeping a WidgetRecord of every widget drawn on or off.
  void set_recording(bool on);
  // The widgets drawn in the last frame, in reading order (a right-to-left area's from its left
  // end; empty unless recording).
  const std::vector<WidgetRecord>& widgets() const;

  // Runs one whole frame: starts it, calls `draw` with the frame's Context, finishes it
  // (the toolkit's draw data is ready for a renderer afterwards). A platform backend's own
  // new-frame step, if any, comes before. The output's timed redraw includes the next turn of
  // a blinking caret.
  FrameOutput frame(const FrameInput& input, const std::function<void(Context&)>& draw);

  // Between frames: rebuilds the font atlas when the font set was replaced, a frame drew a
  // font style or a character the atlas lacks, or the pixels per point changed. True when it
  // was rebuilt: the renderer must upload the texture again, and the last frame's draw data
  // refers to the old one.
  bool rebuild_fonts_if_needed();
  // The renderer's largest texture side, which the atlas keeps within.
  void set_max_texture_size(int pixels);

  // The characters of `text` that the built font of `style` cannot draw: those no font of the
  // family has, and those not drawn in that style before the last rebuild (the atlas holds
  // no others).
  std::u32string missing_glyphs(std::string_view text, const LabelStyle& style) const;
  // What the built font of `style` draws for each character of `text`: the character itself,
  // or U+FFFD (the toolkit's '?' before the style has one) for a character it lacks.
  std::u32string drawn_as(std::string_view text, const LabelStyle& style) const;
  // The pixel size the atlas holds the glyphs of `style` at; none while the style is drawn
  // scaled from another's font.
  std::optional<float> rasterized_pixels(const LabelStyle& style) const;
  // The font atlas texture's width and height in pixels.
  Vec2 font_texture_size() const;

  // Raw access for the window shell's backends (an ImGuiContext*); opaque elsewhere.
  void* native_context() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// How a Toolkit drives the layer's per-frame state (defined in ui.cpp); for the Toolkit only.
class FontAtlas;
namespace detail {
struct FrameStateDeleter {
  void operator()(FrameState* state) const;
};
using FrameStatePtr = std::unique_ptr<FrameState, FrameStateDeleter>;
FrameStatePtr make_frame_state();
// Between NewFrame and the draw callable.
void start_frame(FrameState& state, FontAtlas& fonts, float points_to_units, bool recording,
                 std::vector<AccessAction> actions);
// After the draw callable, before Render: the frame's outputs, its widgets (moved into
// `widgets`) and the font set it asked for, if any.
FrameOutput finish_frame(FrameState& state, std::vector<WidgetRecord>& widgets,
                         std::optional<FontSet>& new_fonts);
}  // namespace detail

}  // namespace ui
