#pragma once
// The OpenGL context the window draws with, and the toolkit renderer that suits it: the first
// of a chain of context kinds that the driver grants and the renderer can start on, from a
// 3.2 core profile down to OpenGL 1.1, so that the window draws wherever a window can.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>

struct GLFWwindow;
struct ImDrawData;

namespace ui {

// ImGui's OpenGL 3 backend (shaders) or its OpenGL 2 backend (fixed function, OpenGL 1.1).
enum class GlRenderer { shaders, fixed_function };

struct GlStep {
  const char* name;  // "3.2 core", "3.0", "1.1"
  int major;
  int minor;
  bool core_profile;
  GlRenderer renderer;
  const char* glsl_version;  // the shader dialect; none for the fixed-function renderer
};

// The context kinds tried, most capable first.
std::span<const GlStep> gl_steps();

// GLFW's description of its latest error.
std::string glfw_error_text();

// A window whose context is current on this thread, with its renderer started and its font
// texture uploaded. Destroying it shuts the renderer down, then destroys the window.
class GlWindow {
 public:
  GlWindow(GLFWwindow* window, const GlStep& step) : window_(window), step_(&step) {}
  GlWindow(const GlWindow&) = delete;
  GlWindow& operator=(const GlWindow&) = delete;
  ~GlWindow();

  GLFWwindow* window() const { return window_; }
  const GlStep& step() const { return *step_; }
  void new_frame();
  void render(ImDrawData* draw_data);
  // Uploads the toolkit's (rebuilt) font atlas in place of the one uploaded before.
  void upload_fonts();

 private:
  friend std::variant<std::unique_ptr<GlWindow>, std::string> open_gl_window(
      const std::function<GLFWwindow*()>&, const std::function<void(int)>&);
  GLFWwindow* window_;
  const GlStep* step_;
  bool renderer_started_ = false;
};

// Tries each step in turn: sets GLFW's default window hints and that step's context hints,
// then `make` (which adds its own hints and creates the window), makes the context current and
// starts the renderer; `before_upload` is given the driver's largest texture size before the
// font atlas is uploaded. Returns the first that works, or why the last step failed.
std::variant<std::unique_ptr<GlWindow>, std::string> open_gl_window(
    const std::function<GLFWwindow*()>& make, const std::function<void(int)>& before_upload);

}  // namespace ui
