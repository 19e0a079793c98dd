#include "ui/toolkit.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/font_atlas.h"
#include "ui/ime_position.h"

namespace ui {

struct Toolkit::State {
  ImGuiContext* context = nullptr;
  std::unique_ptr<FontAtlas> fonts;
  detail::FrameStatePtr frame = detail::make_frame_state();
  ImGuiStyle base_style;  // the look at one unit per point
  float style_scale = 1.0f;
  bool recording = false;
  std::vector<WidgetRecord> widgets;
};

namespace {

constexpr FontStyle DEFAULT_FONT_STYLE{DEFAULT_TEXT_SIZE, Family::proportional, false};

// ImGui 1.86 shows the caret while its blink clock is <= 0 (for 0.3 s after each edit) and
// then for the first 0.8 s of every 1.2 s; a frame is drawn just after each turn.
constexpr float CARET_PERIOD = 1.2f;
constexpr float CARET_ON = 0.8f;
constexpr float CARET_LATE = 0.01f;  // land just after the turn, not just before it

// Blinks only for CARET_BLINK_SECONDS after input; input after a steady spell starts the
// blink over with the caret shown.
void set_caret_blink(float seconds_since_input) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const bool blink = seconds_since_input < CARET_BLINK_SECONDS;
  if (blink && !g.IO.ConfigInputTextCursorBlink) g.InputTextState.CursorAnimReset();
  g.IO.ConfigInputTextCursorBlink = blink;
}

// Seconds until the active text field's caret next needs a frame: its next turn, or the end
// of its blinking; none when no field is active or the caret stays as it is.
std::optional<float> seconds_to_caret_change(float seconds_since_input) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  if (!g.IO.ConfigInputTextCursorBlink || g.ActiveId == 0 || g.InputTextState.ID != g.ActiveId)
    return std::nullopt;
  const float anim = g.InputTextState.CursorAnim;
  float turn = 0;
  if (anim <= 0) {
    turn = -anim + CARET_ON;
  } else {
    const float phase = std::fmod(anim, CARET_PERIOD);
    turn = phase <= CARET_ON ? CARET_ON - phase : CARET_PERIOD - phase;
  }
  return std::min(turn, CARET_BLINK_SECONDS - seconds_since_input) + CARET_LATE;
}

// Makes `context` current for the scope of a call; the shell's backends find it current too.
class ContextScope {
 public:
  explicit ContextScope(ImGuiContext* context) { ImGui::SetCurrentContext(context); }
};

}  // namespace

Toolkit::Toolkit() : state_(std::make_unique<State>()) {
  state_->context = ImGui::CreateContext();
  const ContextScope scope(state_->context);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the program writes no file
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  install_ime_hook();
  ImGuiStyle& style = ImGui::GetStyle();
  ImGui::StyleColorsLight(&style);
  // The light style's fields are white like the card they sit on; a border shows where
  // they are.
  style.FrameBorderSize = 1.0f;
  state_->base_style = style;
  state_->fonts = std::make_unique<FontAtlas>(*io.Fonts, default_font_set(), DEFAULT_FONT_STYLE);
}

Toolkit::~Toolkit() {
  state_->fonts.reset();
  ImGui::DestroyContext(state_->context);
}

void Toolkit::set_recording(bool on) { state_->recording = on; }

const std::vector<WidgetRecord>& Toolkit::widgets() const { return state_->widgets; }

FrameOutput Toolkit::frame(const FrameInput& input, const std::function<void(Context&)>& draw) {
  State& s = *state_;
  const ContextScope scope(s.context);
  ImGuiIO& io = ImGui::GetIO();
  const float to_units = input.points_to_units > 0 ? input.points_to_units : 1.0f;
  const float to_pixels = input.units_to_pixels > 0 ? input.units_to_pixels : 1.0f;
  io.DisplaySize =
      ImVec2(std::max(0.0f, input.display_size.x), std::max(0.0f, input.display_size.y));
  io.DisplayFramebufferScale = ImVec2(to_pixels, to_pixels);
  io.DeltaTime = std::max(input.delta_seconds, 1e-6f);
  if (to_units != s.style_scale) {
    ImGuiStyle& style = ImGui::GetStyle();
    style = s.base_style;
    style.ScaleAllSizes(to_units);
    s.style_scale = to_units;
  }
  // Glyphs are rasterized at the framebuffer's resolution and drawn at the layout's.
  io.FontGlobalScale = 1.0f / to_pixels;
  s.fonts->set_pixels_per_point(to_units * to_pixels);
  io.FontDefault = s.fonts->default_font();

  set_caret_blink(input.seconds_since_input);
  ImGui::NewFrame();
  s.fonts->begin_frame();
  detail::start_frame(*s.frame, *s.fonts, to_units, s.recording, input.actions);
  Context context(*s.frame);
  draw(context);
  std::optional<FontSet> new_fonts;
  FrameOutput output = detail::finish_frame(*s.frame, s.widgets, new_fonts);
  ImGui::Render();
  if (const std::optional<float> caret = seconds_to_caret_change(input.seconds_since_input)) {
    const auto after =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<float>(*caret));
    if (!output.redraw_after || after < *output.redraw_after) output.redraw_after = after;
  }

  if (new_fonts) s.fonts->replace(std::move(*new_fonts));
  if (s.fonts->rebuild_needed()) output.redraw_now = true;
  return output;
}

bool Toolkit::rebuild_fonts_if_needed() {
  const ContextScope scope(state_->context);
  return state_->fonts->rebuild_if_needed();
}

void Toolkit::set_max_texture_size(int pixels) { state_->fonts->set_max_texture_size(pixels); }

std::u32string Toolkit::missing_glyphs(std::string_view text, const LabelStyle& style) const {
  const ContextScope scope(state_->context);
  return state_->fonts->missing_glyphs(text, font_style(style, style.size));
}

std::u32string Toolkit::drawn_as(std::string_view text, const LabelStyle& style) const {
  const ContextScope scope(state_->context);
  return state_->fonts->drawn_as(text, font_style(style, style.size));
}

std::optional<float> Toolkit::rasterized_pixels(const LabelStyle& style) const {
  return state_->fonts->rasterized_pixels(font_style(style, style.size));
}

Vec2 Toolkit::font_texture_size() const { return state_->fonts->texture_size(); }

void* Toolkit::native_context() const { return state_->context; }

}  // namespace ui
