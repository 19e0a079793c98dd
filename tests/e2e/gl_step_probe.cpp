// A test's look inside the window shell's OpenGL chain: opens a hidden window through the same
// chain as the program, then prints the step taken and the version the driver granted
// ("step 3.0" and "version 3.1 Mesa ..." lines), or "error ..." and ends with status 1.

#include <cstdio>
#include <memory>
#include <string>
#include <variant>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "ui/gl_context.h"

int main() {
  if (glfwInit() != GLFW_TRUE) {
    std::printf("error glfwInit: %s\n", ui::glfw_error_text().c_str());
    return 1;
  }
  ImGui::CreateContext();  // the renderer starts in the current toolkit context
  int code = 0;
  {
    std::variant<std::unique_ptr<ui::GlWindow>, std::string> opened = ui::open_gl_window(
        [] {
          glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
          return glfwCreateWindow(64, 64, "gl_step_probe", nullptr, nullptr);
        },
        [](int) {});
    if (const std::string* error = std::get_if<std::string>(&opened)) {
      std::printf("error %s\n", error->c_str());
      code = 1;
    } else {
      const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
      std::printf("step %s\nversion %s\n", std::get<0>(opened)->step().name,
                  version != nullptr ? version : "");
    }
  }
  ImGui::DestroyContext();
  glfwTerminate();
  return code;
}
