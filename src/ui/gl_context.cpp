/*
 * Opens a window on the first entry of a fixed table of OpenGL context kinds that works, and sends
 * later drawing calls to the ImGui backend of that entry. open_gl_window walks the table; the
 * window it returns keeps a pointer to its entry, and the frame, render, font upload and shutdown
 * calls branch on that. These calls need the window's context to be current.
 */
#include "ui/gl_context.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl2.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

namespace ui {
namespace {

// Each renderer's start, frame and atlas upload, by kind.
bool start_renderer(const GlStep& step) {
  return step.renderer == GlRenderer::shaders ? ImGui_ImplOpenGL3_Init(step.glsl_version)
                                              : ImGui_ImplOpenGL2_Init();
}

void shut_down_renderer(const GlStep& step) {
  if (step.renderer == GlRenderer::shaders) {
    ImGui_ImplOpenGL3_Shutdown();
  } else {
    ImGui_ImplOpenGL2_Shutdown();
  }
}

bool create_device_objects(const GlStep& step) {
  return step.renderer == GlRenderer::shaders ? ImGui_ImplOpenGL3_CreateDeviceObjects()
                                              : ImGui_ImplOpenGL2_CreateDeviceObjects();
}

#if defined(__APPLE__)
// macOS offers OpenGL 3 only as a forward-compatible 3.2+ core profile, and 2.1 otherwise.
constexpr GlStep GL_STEPS[] = {
    {"3.2 core", 3, 2, true, GlRenderer::shaders, "#version 150"},
    {"1.1", 1, 1, false, GlRenderer::fixed_function, nullptr},
};
#else
// A core 3.2 context first; drivers that offer only 3.0/3.1 still serve with GLSL 1.30. Below
// 3.0 the OpenGL 3 backend does not start (its function loader refuses such a context), so
// the fixed-function renderer draws on whatever the driver grants from 1.1 up: a 2.x driver,
// a virtual machine without 3D, Windows' own OpenGL 1.1.
constexpr GlStep GL_STEPS[] = {
    {"3.2 core", 3, 2, true, GlRenderer::shaders, "#version 150"},
    {"3.0", 3, 0, false, GlRenderer::shaders, "#version 130"},
    {"1.1", 1, 1, false, GlRenderer::fixed_function, nullptr},
};
#endif

void set_context_hints(const GlStep& step) {
  glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, step.major);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, step.minor);
  // Only a core step asks for a profile: GLFW refuses a profile request below version 3.2, so
  // setting it for the 3.0 or 1.1 step would make window creation fail.
  if (step.core_profile) {
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  }
}

}  // namespace

std::span<const GlStep> gl_steps() { return GL_STEPS; }

// Reading the error also clears it in GLFW, so a second call without a new failure gives the
// fallback text.
std::string glfw_error_text() {
  const char* description = nullptr;
  glfwGetError(&description);
  return description != nullptr ? description : "no further description";
}

GlWindow::~GlWindow() {
  // The renderer goes first because its GL objects belong to the context, which goes with the
  // window. A window whose renderer never started is just destroyed.
  if (renderer_started_) shut_down_renderer(*step_);
  glfwDestroyWindow(window_);
}

void GlWindow::new_frame() {
  if (step_->renderer == GlRenderer::shaders) {
    ImGui_ImplOpenGL3_NewFrame();
  } else {
    ImGui_ImplOpenGL2_NewFrame();
  }
}

void GlWindow::render(ImDrawData* draw_data) {
  if (step_->renderer == GlRenderer::shaders) {
    ImGui_ImplOpenGL3_RenderDrawData(draw_data);
  } else {
    ImGui_ImplOpenGL2_RenderDrawData(draw_data);
  }
}

void GlWindow::upload_fonts() {
  if (step_->renderer == GlRenderer::shaders) {
    // The old texture is deleted first, since creating one replaces the backend's only record of
    // it.
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  } else {
    ImGui_ImplOpenGL2_DestroyFontsTexture();
    ImGui_ImplOpenGL2_CreateFontsTexture();
  }
}

std::variant<std::unique_ptr<GlWindow>, std::string> open_gl_window(
    const std::function<GLFWwindow*()>& make, const std::function<void(int)>& before_upload) {
  std::string error = "no OpenGL context kind to try";
  for (const GlStep& step : GL_STEPS) {
    // Hints persist between windows in GLFW; without this reset the 3.2 step's profile request
    // would carry over to the next step.
    glfwDefaultWindowHints();
    set_context_hints(step);
    GLFWwindow* window = make();
    if (window == nullptr) {
      error = "OpenGL " + std::string(step.name) + ": " + glfw_error_text();
      continue;
    }
    // Owning the window from here on means that each `continue` below destroys it before the next
    // step is tried.
    auto opened = std::make_unique<GlWindow>(window, step);
    glfwMakeContextCurrent(window);
    if (!start_renderer(step)) {
      error = "OpenGL " + std::string(step.name) + ": the renderer did not start";
      continue;
    }
    // Set before the device objects are made, so that a failure there also shuts the renderer
    // down.
    opened->renderer_started_ = true;
    GLint max_texture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
    // Runs while the context can already be asked for its limit but the font texture does not
    // exist yet, so the caller can still fit the atlas to that size.
    before_upload(max_texture);
    // The backends would otherwise do this in their first new frame, too late to fall back to
    // another step.
    if (!create_device_objects(step)) {
      error = "OpenGL " + std::string(step.name) + ": shaders or font texture failed";
      continue;
    }
    return opened;
  }
  return error;
}

}  // namespace ui
