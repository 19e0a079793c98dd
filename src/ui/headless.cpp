/*
 * Drives toolkit frames from scripted input and reads back what they drew. The input methods only
 * store what they are given; frame() copies it into ImGui's input state, runs the toolkit once and
 * drops what was meant for one frame. Input can also come as events through a queue, which
 * overrides the pointer, buttons and modifiers once it has been used. Positions and sizes are
 * given in points and multiplied by the scale on the way in.
 */
#include "ui/headless.h"

#include <algorithm>
#include <cfloat>

#include <imgui.h>

namespace ui {
namespace {

ImGuiIO& io_of(Toolkit& toolkit) {
  // ImGui's current context is global, so this toolkit's own is selected before its input state is
  // touched.
  ImGui::SetCurrentContext(static_cast<ImGuiContext*>(toolkit.native_context()));
  return ImGui::GetIO();
}

}  // namespace

// The toolkit reads keys through a map from its key names to the platform's key indices;
// here the indices are the names themselves.
int key_code(Key key) {
  // Keys that differ only by a modifier share an index: Shift+Tab gives Tab and Ctrl+A gives A.
  // frame() adds the Ctrl or Shift for pressed keys.
  switch (key) {
    case Key::tab:
    case Key::shift_tab:
      return ImGuiKey_Tab;
    case Key::enter:
      return ImGuiKey_Enter;
    case Key::keypad_enter:
      return ImGuiKey_KeyPadEnter;
    case Key::space:
      return ImGuiKey_Space;
    case Key::backspace:
      return ImGuiKey_Backspace;
    case Key::escape:
      return ImGuiKey_Escape;
    case Key::select_all:
      return ImGuiKey_A;
    case Key::copy:
      return ImGuiKey_C;
    case Key::up:
      return ImGuiKey_UpArrow;
    case Key::down:
      return ImGuiKey_DownArrow;
    case Key::left:
      return ImGuiKey_LeftArrow;
    case Key::right:
      return ImGuiKey_RightArrow;
  }
  return ImGuiKey_Tab;
}

Headless::Headless(Vec2 size, float scale) : size_(size), scale_(scale) {
  toolkit_.set_recording(true);
  ImGuiIO& io = io_of(toolkit_);
  for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
}

FrameOutput Headless::frame(const std::function<void(Context&)>& draw) {
  toolkit_.rebuild_fonts_if_needed();
  ImGuiIO& io = io_of(toolkit_);
  // ImGui takes -FLT_MAX as no pointer at all, so nothing is hovered.
  io.MousePos =
      mouse_ ? ImVec2(mouse_->x * scale_, mouse_->y * scale_) : ImVec2(-FLT_MAX, -FLT_MAX);
  io.MouseDown[0] = mouse_down_;
  io.KeyCtrl = false;
  io.KeyShift = false;
  // Noted before the list is cleared, because a key going up counts as input for the idle time
  // below.
  const bool released = !releasing_.empty();
  // Releases are applied before holds and presses, so a key pressed again for the very next frame
  // stays down and reads as held, not as a second press.
  for (Key key : releasing_) io.KeysDown[key_code(key)] = false;
  releasing_.clear();
  for (const auto& [key, down] : holding_) io.KeysDown[key_code(key)] = down;
  holding_.clear();
  for (Key key : pressing_) {
    io.KeysDown[key_code(key)] = true;
    if (key == Key::select_all || key == Key::copy) io.KeyCtrl = true;
    if (key == Key::shift_tab) io.KeyShift = true;
  }
  // releasing_ is empty here, so the swap both schedules this frame's presses for release in the
  // next and empties pressing_.
  releasing_.swap(pressing_);
  if (!typed_.empty()) io.AddInputCharactersUTF8(typed_.c_str());
  typed_.clear();
  // Comes last so that the queue's pointer, buttons and modifiers replace those set above; an
  // unused queue is not asked, as it would reset them.
  const bool fed = queue_used_ && events_.feed_frame(toolkit_);

  FrameInput input;
  input.delta_seconds = next_delta_.value_or(input.delta_seconds);
  next_delta_.reset();
  // A key press gives 0 in its own frame and 0 again in the frame that releases it; the third
  // frame, 1/60 s later, gives about 0.017.
  since_input_ = input_pending_ || released || fed ? 0.0f : since_input_ + input.delta_seconds;
  input_pending_ = false;
  input.seconds_since_input = since_input_;
  input.display_size = {size_.x * scale_, size_.y * scale_};
  input.points_to_units = scale_;
  input.units_to_pixels = 1.0f;
  input.actions.swap(actions_);
  any_frame_ = true;
  return toolkit_.frame(input, draw);
}

void Headless::queue(const InputEvent& event) {
  events_.push(event);
  queue_used_ = true;
}

// Zero or negative time is raised to a microsecond, since ImGui needs time to advance between
// frames.
void Headless::pass_time(float seconds) { next_delta_ = std::max(seconds, 1e-6f); }

FrameOutput Headless::frame(App& app) {
  return frame([&app](Context& ctx) { app.update(ctx); });
}

// Draws at least one frame whatever the limit, and may return with redraw_now still set when the
// limit is reached.
FrameOutput Headless::settle(const std::function<void(Context&)>& draw, int max_frames) {
  FrameOutput output = frame(draw);
  for (int n = 1; n < max_frames && output.redraw_now; ++n) output = frame(draw);
  return output;
}

void Headless::set_scale(float scale) {
  // Zero and negative scales are ignored; painted() divides by the scale.
  if (scale > 0) scale_ = scale;
}

const std::vector<WidgetRecord>& Headless::widgets() const { return toolkit_.widgets(); }

// The pointer goes into the list that widgets() returns, so it should not be kept across frames.
const WidgetRecord* Headless::find(std::string_view text) const {
  for (const WidgetRecord& widget : widgets())
    if (widget.text == text) return &widget;
  return nullptr;
}

Headless::Paint Headless::painted(Color color) const {
  ImGui::SetCurrentContext(static_cast<ImGuiContext*>(toolkit_.native_context()));
  const ImDrawData* data = ImGui::GetDrawData();
  Paint paint;
  if (data == nullptr) return paint;
  // Alpha is fixed at 255, so translucent paint and the transparent outer edge of antialiased
  // shapes do not match.
  const ImU32 wanted = IM_COL32(color.r, color.g, color.b, 255);
  float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList& list = *data->CmdLists[l];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.UserCallback != nullptr) continue;
      for (unsigned int i = 0; i + 2 < cmd.ElemCount; i += 3) {
        const ImDrawVert* v[3];
        bool all = true;
        for (unsigned int k = 0; k < 3; ++k) {
          // Indices are relative to the command's own vertex offset, which must be added to reach
          // the right vertex.
          v[k] = &list.VtxBuffer[static_cast<int>(
              cmd.VtxOffset + list.IdxBuffer[static_cast<int>(cmd.IdxOffset + i + k)])];
          all = all && v[k]->col == wanted;
        }
        if (!all) continue;
        // The triangle's bounding box is cut to the clip rectangle: one spanning x 10 to 50 under
        // a clip of 20 to 40 counts as 20 to 40, and one left with no area is skipped.
        const float left =
            std::max(std::min({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x}), cmd.ClipRect.x);
        const float top =
            std::max(std::min({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y}), cmd.ClipRect.y);
        const float right =
            std::min(std::max({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x}), cmd.ClipRect.z);
        const float bottom =
            std::min(std::max({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y}), cmd.ClipRect.w);
        if (left >= right || top >= bottom) continue;
        ++paint.triangles;
        x0 = std::min(x0, left);
        y0 = std::min(y0, top);
        x1 = std::max(x1, right);
        y1 = std::max(y1, bottom);
      }
    }
  }
  // Back to points: at scale 2, units 40 to 100 become x 20 and width 30.
  if (paint.triangles > 0)
    paint.bounds = Rect{x0 / scale_, y0 / scale_, (x1 - x0) / scale_, (y1 - y0) / scale_};
  return paint;
}

void Headless::move_mouse(Vec2 points) {
  mouse_ = points;
  input_pending_ = true;
}

void Headless::mouse_button(bool down) {
  mouse_down_ = down;
  input_pending_ = true;
}

FrameOutput Headless::click(Vec2 points, const std::function<void(Context&)>& draw) {
  // The toolkit finds the window under the pointer among those of the previous frame.
  if (!any_frame_) frame(draw);
  move_mouse(points);
  mouse_button(true);
  frame(draw);
  mouse_button(false);
  return frame(draw);
}

void Headless::type_text(std::string_view utf8) {
  typed_ += utf8;
  input_pending_ = true;
}

void Headless::press_key(Key key) {
  pressing_.push_back(key);
  input_pending_ = true;
}

void Headless::hold_key(Key key, bool down) {
  holding_.emplace_back(key, down);
  input_pending_ = true;
}

// Does not count as input for the idle time, unlike the pointer and keyboard methods.
void Headless::act(AccessAction action) { actions_.push_back(std::move(action)); }

Toolkit& Headless::toolkit() { return toolkit_; }

}  // namespace ui
