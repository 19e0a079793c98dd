#include "ui/shell.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <variant>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "ui/accessibility_bridge.h"
#include "ui/gl_context.h"
#include "ui/held_press.h"
#include "ui/input_queue.h"

// How the loop decides to draw: a frame costs a few milliseconds of CPU even when nothing
// changed, so the loop sleeps in glfwWaitEvents until an input event, an exposure or a redraw
// request coming due (the text caret's blink asks through those for its first ten seconds);
// after input it draws a few frames more so that hover, press and release states settle. Input
// events are queued and handed to the frames in their order, a frame's worth at a time; while
// some are left, frames follow at once. Frames whose update replaced the font set are not
// presented: the atlas is rebuilt and uploaded, and the next frame is drawn at once.

namespace ui {
namespace {

constexpr const char* X11_CLASS = "quillmere";  // the desktop entry's name

using Clock = std::chrono::steady_clock;

// Frames drawn after any input or exposure: the frame of the event, one for ImGui's
// released/activated states, and one for layout that moved in reaction to them.
constexpr int SETTLE_FRAMES = 3;

// Keys wait for a click that the window system holds back while it reports the click, at most
// this long, and the loop asks again this often. A window manager on a loaded machine holds a
// click well over a second after a keyboard-mapping change; keys that stop waiting too soon go
// into the field that was active before it.
constexpr auto HOLD_LIMIT = std::chrono::seconds(5);
constexpr auto HOLD_CHECK = std::chrono::milliseconds(20);

struct GlfwLibrary {
  ~GlfwLibrary() { glfwTerminate(); }
};

// Declared after the GlfwLibrary, so it ends first: the accessibility thread's wake calls into
// GLFW, and nothing may once GLFW has ended.
struct StopWaking {
  std::shared_ptr<AccessibilityExchange> exchange;
  ~StopWaking() {
    if (exchange) exchange->stop_waking();
  }
};

// Why the loop should draw soon; the callbacks set the flags, the loop clears them.
struct Wakeups {
  bool input = false;     // pointer, keys, text, focus
  bool exposed = false;   // the window's content must be drawn again
  bool rescaled = false;  // the content scale changed (moved to another monitor)
};

// What the window's callbacks leave for the loop.
struct WindowEvents {
  Wakeups wakeups;
  InputQueue input;  // received, not yet handed to a frame
};

WindowEvents& events_of(GLFWwindow* window) {
  return *static_cast<WindowEvents*>(glfwGetWindowUserPointer(window));
}

void queue_input(GLFWwindow* window, const InputEvent& event) {
  WindowEvents& events = events_of(window);
  events.input.push(event);
  events.wakeups.input = true;
}

// Keys and text that come while a click on the window is held back wait for it.
void queue_keyboard_input(GLFWwindow* window, InputEvent event) {
  event.after_held_press = events_of(window).input.holding() || press_held_back(window);
  queue_input(window, event);
}

Modifier modifier_of(int key) {
  switch (key) {
    case GLFW_KEY_LEFT_CONTROL:
    case GLFW_KEY_RIGHT_CONTROL:
      return Modifier::ctrl;
    case GLFW_KEY_LEFT_SHIFT:
    case GLFW_KEY_RIGHT_SHIFT:
      return Modifier::shift;
    case GLFW_KEY_LEFT_ALT:
    case GLFW_KEY_RIGHT_ALT:
      return Modifier::alt;
#if !defined(_WIN32)
    case GLFW_KEY_LEFT_SUPER:
    case GLFW_KEY_RIGHT_SUPER:
      return Modifier::super;
#endif
    default:
      return Modifier::none;
  }
}

// The toolkit's window backend is started without its callbacks, which would apply each event
// to the toolkit at once; these queue them in their order instead (its key map names GLFW's
// keys, so a GLFW key is the toolkit's key index).
void install_callbacks(GLFWwindow* window) {
  glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) {
    queue_input(w, InputEvent::move({static_cast<float>(x), static_cast<float>(y)}));
  });
  glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int entered) {
    if (!entered) queue_input(w, InputEvent::leave());
  });
  glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int) {
    queue_input(w, InputEvent::button(button, action == GLFW_PRESS));
  });
  glfwSetScrollCallback(window, [](GLFWwindow* w, double x, double y) {
    queue_input(w, InputEvent::scroll({static_cast<float>(x), static_cast<float>(y)}));
  });
  glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int, int action, int) {
    // The toolkit repeats held keys itself; a repeat's character still comes as text.
    if (key == GLFW_KEY_UNKNOWN || action == GLFW_REPEAT) return;
    queue_keyboard_input(w, InputEvent::key(key, action == GLFW_PRESS, modifier_of(key)));
  });
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int c) {
    queue_keyboard_input(w, InputEvent::text(static_cast<char32_t>(c)));
  });
  glfwSetWindowFocusCallback(
      window, [](GLFWwindow* w, int focused) { queue_input(w, InputEvent::focus(focused != 0)); });
  glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { events_of(w).wakeups.exposed = true; });
  glfwSetFramebufferSizeCallback(
      window, [](GLFWwindow* w, int, int) { events_of(w).wakeups.exposed = true; });
  glfwSetWindowContentScaleCallback(window, [](GLFWwindow* w, float, float) {
    events_of(w).wakeups.rescaled = true;
    events_of(w).wakeups.exposed = true;
  });
}

// Toolkit units per point: window coordinates are pixels on X11 and Windows, points on macOS.
float points_to_units(GLFWwindow* window) {
#if defined(__APPLE__)
  (void)window;
  return 1.0f;
#else
  float x = 1.0f, y = 1.0f;
  glfwGetWindowContentScale(window, &x, &y);
  return x > 0 ? x : 1.0f;
#endif
}

// A fixed-size window keeps its inner size in points whatever the monitor's scale.
void apply_size_limits(GLFWwindow* window, const WindowOptions& options) {
  const float scale = points_to_units(window);
  const auto units = [scale](float points) {
    return static_cast<int>(std::lround(points * scale));
  };
  glfwSetWindowSizeLimits(window, units(options.min_inner_size.x), units(options.min_inner_size.y),
                          options.resizable ? GLFW_DONT_CARE : units(options.inner_size.x),
                          options.resizable ? GLFW_DONT_CARE : units(options.inner_size.y));
  if (!options.resizable)
    glfwSetWindowSize(window, units(options.inner_size.x), units(options.inner_size.y));
}

// The window with the context hints already set.
GLFWwindow* create_window(const std::string& title, const WindowOptions& options) {
  glfwWindowHint(GLFW_RESIZABLE, options.resizable ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);          // X11 and Windows
  glfwWindowHint(GLFW_COCOA_RETINA_FRAMEBUFFER, GLFW_TRUE);  // macOS
  // Docks and launchers match a window to its desktop entry by WM_CLASS, which GLFW would
  // otherwise take from the (non-ASCII) title.
  glfwWindowHintString(GLFW_X11_CLASS_NAME, X11_CLASS);
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, X11_CLASS);
  return glfwCreateWindow(static_cast<int>(std::lround(options.inner_size.x)),
                          static_cast<int>(std::lround(options.inner_size.y)), title.c_str(),
                          nullptr, nullptr);
}

// The content scale of the monitor the window will most likely open on (a different one
// rebuilds the fonts). The window system must be started.
float likely_scale() {
  float scale = 1.0f;
#if !defined(__APPLE__)
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
    float y = 1.0f;
    glfwGetMonitorContentScale(monitor, &scale, &y);
    if (scale <= 0) scale = 1.0f;
  }
#endif
  return scale;
}

// Lays out a frame of `app` in the window's size at `scale` and rasterises the fonts it asks
// for, so that the first frame drawn in the window needs no font work. Needs no window system.
void lay_out_first_frame(Toolkit& toolkit, App& app, const WindowOptions& options, float scale) {
  FrameInput input;
  input.display_size = {options.inner_size.x * scale, options.inner_size.y * scale};
  input.points_to_units = scale;
  toolkit.frame(input, [&app](Context& ctx) { app.update(ctx); });
  toolkit.rebuild_fonts_if_needed();
}

// The first frame's layout on a thread of its own, from its making until finish() (or its
// end); laid out at once where no thread can be started.
class FirstLayout {
 public:
  FirstLayout(Toolkit& toolkit, App& app, const WindowOptions& options, float scale) {
    const auto lay_out = [&toolkit, &app, &options, scale] {
      lay_out_first_frame(toolkit, app, options, scale);
    };
    try {
      thread_ = std::thread(lay_out);
    } catch (const std::system_error&) {
      lay_out();
    }
  }
  ~FirstLayout() { finish(); }
  FirstLayout(const FirstLayout&) = delete;
  FirstLayout& operator=(const FirstLayout&) = delete;

  void finish() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

// Memory that was freed (a font build's faces and bitmaps, a download's buffers) stays in
// glibc's heaps, resident, unless it is asked to give it back; a window that idles most of its
// life should not hold on to it.
void give_back_freed_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// Once the atlas is in the OpenGL texture, its pixels in memory (one byte and four bytes per
// texel) serve nothing: glyph positions and sizes stay, and a rebuild rasterizes anew.
void release_atlas_pixels() {
  ImGui::GetIO().Fonts->ClearTexData();
  give_back_freed_memory();
}

// The part of the run that owns the window, the toolkit and the App.
class Loop {
 public:
  Loop(GlWindow& gl, const WindowOptions& options, std::string title, Toolkit& toolkit, App& app,
       AccessibilityExchange* access)
      : gl_(gl),
        window_(gl.window()),
        options_(options),
        title_(std::move(title)),
        toolkit_(toolkit),
        app_(app),
        access_(access) {}

  void run() {
    last_frame_ = Clock::now();
    last_input_ = last_frame_;
    settle_ = 1;  // the first frame at once
    while (!glfwWindowShouldClose(window_)) {
      wait();
      if (glfwWindowShouldClose(window_)) break;
      WindowEvents& events = events_of(window_);
      Wakeups& wake = events.wakeups;
      if (wake.rescaled) apply_size_limits(window_, options_);
      const Clock::time_point now = Clock::now();
      check_held_press(events.input, now);
      // Input left over for later frames keeps them coming at once.
      if (wake.input || wake.exposed || events.input.ready())
        settle_ = std::max(settle_, SETTLE_FRAMES);
      if (app_.wants_frame()) settle_ = std::max(settle_, 1);
      // What assistive technology asked for is applied by a frame, as input would be.
      if (access_ != nullptr && access_->has_actions()) settle_ = std::max(settle_, SETTLE_FRAMES);
      wake = {};
      if (settle_ == 0 && !is_due(redraw_due_, now)) continue;
      if (settle_ > 0) --settle_;
      draw(now);
    }
  }

 private:
  static bool is_due(const std::optional<Clock::time_point>& when, Clock::time_point now) {
    return when && *when <= now;
  }

  // Keys and text wait while the press they came after is held back (and reported so), up to
  // HOLD_LIMIT; then they are applied in the order they came.
  void check_held_press(InputQueue& input, Clock::time_point now) {
    if (!input.holding()) {
      hold_since_.reset();
      return;
    }
    if (!hold_since_) hold_since_ = now;
    if (now - *hold_since_ < HOLD_LIMIT && press_held_back(window_)) return;
    glfwPollEvents();  // the press itself, when it came with the last answer
    input.stop_holding();
    hold_since_.reset();
  }

  // Sleeps until an event arrives or the next drawing reason comes due.
  void wait() {
    if (settle_ > 0) {
      glfwPollEvents();
      return;
    }
    std::optional<Clock::time_point> next = redraw_due_;
    if (events_of(window_).input.holding()) {
      const Clock::time_point check = Clock::now() + HOLD_CHECK;
      if (!next || check < *next) next = check;
    }
    if (!next) {
      // Idle until the next event: what the frames since the last idle freed goes back.
      if (drawn_) give_back_freed_memory();
      drawn_ = false;
      glfwWaitEvents();
      return;
    }
    const auto left = std::chrono::duration<double>(*next - Clock::now()).count();
    if (left > 0) {
      glfwWaitEventsTimeout(left);
    } else {
      glfwPollEvents();
    }
  }

  void draw(Clock::time_point now) {
    drawn_ = true;
    gl_.new_frame();
    ImGui_ImplGlfw_NewFrame();
    if (events_of(window_).input.feed_frame(toolkit_)) last_input_ = now;

    int width = 0, height = 0, fb_width = 0, fb_height = 0;
    glfwGetWindowSize(window_, &width, &height);
    glfwGetFramebufferSize(window_, &fb_width, &fb_height);
    FrameInput input;
    input.display_size = {static_cast<float>(width), static_cast<float>(height)};
    input.points_to_units = points_to_units(window_);
    input.units_to_pixels =
        width > 0 ? static_cast<float>(fb_width) / static_cast<float>(width) : 1.0f;
    input.delta_seconds = std::max(std::chrono::duration<float>(now - last_frame_).count(), 1e-4f);
    last_frame_ = now;
    if (access_ != nullptr) input.actions = access_->take_actions();
    input.seconds_since_input = std::chrono::duration<float>(now - last_input_).count();

    const FrameOutput output = toolkit_.frame(input, [this](Context& ctx) { app_.update(ctx); });

    if (output.copy_text && !output.copy_text->empty()) {
      glfwSetClipboardString(window_, output.copy_text->c_str());
    }
    // Requests of earlier frames that are still ahead stay in force; the earliest wins.
    if (redraw_due_ && *redraw_due_ <= now) redraw_due_.reset();
    if (output.redraw_after) {
      const Clock::time_point asked =
          now + std::chrono::duration_cast<Clock::duration>(*output.redraw_after);
      if (!redraw_due_ || asked < *redraw_due_) redraw_due_ = asked;
    }
    if (output.redraw_now) settle_ = std::max(settle_, 1);

    if (toolkit_.rebuild_fonts_if_needed()) {
      // This frame was laid out with the old atlas: upload the new one and draw again at once.
      gl_.upload_fonts();
      release_atlas_pixels();
      settle_ = std::max(settle_, 1);
      return;
    }

    const ImVec4 background = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    glViewport(0, 0, fb_width, fb_height);
    glClearColor(background.x, background.y, background.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    gl_.render(ImGui::GetDrawData());
    glfwSwapBuffers(window_);
    if (access_ != nullptr) publish_accessible(width, height, input.points_to_units);
  }

  // Hands what this frame drew to assistive technology (nothing when nothing changed).
  void publish_accessible(int width, int height, float points_to_units) {
    int x = 0, y = 0;
    glfwGetWindowPos(window_, &x, &y);
    AccessibleWindow window;
    window.title = title_;
    window.active = glfwGetWindowAttrib(window_, GLFW_FOCUSED) == GLFW_TRUE;
    window.origin = {static_cast<float>(x), static_cast<float>(y)};
    window.size = {static_cast<float>(width) / points_to_units,
                   static_cast<float>(height) / points_to_units};
    window.pixels_per_point = points_to_units;
    access_->publish(build_snapshot(toolkit_.widgets(), window));
  }

  GlWindow& gl_;
  GLFWwindow* window_;
  const WindowOptions& options_;
  std::string title_;
  Toolkit& toolkit_;
  App& app_;
  AccessibilityExchange* access_;  // none without assistive technology
  int settle_ = 0;
  bool drawn_ = false;  // a frame was drawn since the loop last fell idle
  Clock::time_point last_frame_;
  std::optional<Clock::time_point> redraw_due_;
  Clock::time_point last_input_;                 // the last frame that was handed input events
  std::optional<Clock::time_point> hold_since_;  // keys began to wait for a held-back press
};

// ImGui's window backend, shut down before the renderer and the window (GlWindow) go.
class PlatformBackend {
 public:
  PlatformBackend() = default;
  PlatformBackend(const PlatformBackend&) = delete;
  PlatformBackend& operator=(const PlatformBackend&) = delete;
  ~PlatformBackend() {
    if (started_) ImGui_ImplGlfw_Shutdown();
  }

  std::optional<RunFailure> start(GLFWwindow* window) {
    if (!ImGui_ImplGlfw_InitForOpenGL(window, false)) {
      return RunFailure{"initialising the toolkit's window backend failed"};
    }
    started_ = true;
    return std::nullopt;
  }

 private:
  bool started_ = false;
};

// Ends the event loop's current wait; callable from any thread while the window system is
// started.
void wake_event_loop() { glfwPostEmptyEvent(); }

}  // namespace

std::optional<RunFailure> run(std::string_view app_name, const WindowOptions& options,
                              const Creator& create) {
  std::optional<GlfwLibrary> library;  // first made, last to go: after the App and the toolkit
  Toolkit toolkit;
  ImGui::SetCurrentContext(static_cast<ImGuiContext*>(toolkit.native_context()));
  // The toolkit checks before every frame for the key that keyboard navigation needs; the
  // window backend maps it alike.
  ImGui::GetIO().KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
  CreationContext creation;
  std::unique_ptr<App> app = create(creation);

  if (glfwInit() != GLFW_TRUE)
    return RunFailure{"starting the window system (glfwInit) failed: " + glfw_error_text()};
  library.emplace();
  // From now until the App goes, which is before glfwTerminate, its threads may wake the loop;
  // what they sent before is taken in by the first frame, which is drawn at once.
  app->start_waking(wake_event_loop);
  const std::string title(options.title.empty() ? app_name : std::string_view(options.title));
  // Widget records are what assistive technology is shown, so they are kept while it can be.
  StopWaking access{start_accessibility_bridge(title, wake_event_loop)};
  toolkit.set_recording(access.exchange != nullptr);

  // The first frame is laid out, and its fonts rasterised, on another thread while the window
  // is made (the OpenGL driver's loading, the window system's answers), so that the first
  // frame drawn in the window needs no font work. Until it is finished this thread touches
  // neither the toolkit nor the App.
  FirstLayout first_layout(toolkit, *app, options, likely_scale());
  std::variant<std::unique_ptr<GlWindow>, std::string> opened = open_gl_window(
      [&] {
        GLFWwindow* made = create_window(title, options);
        first_layout.finish();  // the renderer's start sets up the toolkit's side of it
        return made;
      },
      [&toolkit](int max_texture) {
        toolkit.set_max_texture_size(max_texture);
        toolkit.rebuild_fonts_if_needed();
      });
  first_layout.finish();
  if (const std::string* error = std::get_if<std::string>(&opened))
    return RunFailure{"creating the window with an OpenGL context failed: " + *error};
  GlWindow& gl = *std::get<std::unique_ptr<GlWindow>>(opened);
  release_atlas_pixels();
  GLFWwindow* window = gl.window();

  WindowEvents events;
  glfwSetWindowUserPointer(window, &events);
  install_callbacks(window);
  // Where the window itself answers assistive technology, its bridge starts only now.
  if (!access.exchange) {
    access.exchange = start_window_accessibility(window, wake_event_loop);
    toolkit.set_recording(access.exchange != nullptr);
  }
  // Where the window stands is part of what assistive technology is shown.
  if (access.exchange) {
    glfwSetWindowPosCallback(window,
                             [](GLFWwindow* w, int, int) { events_of(w).wakeups.input = true; });
  }
  glfwSwapInterval(1);
  apply_size_limits(window, options);

  {
    PlatformBackend platform;
    if (std::optional<RunFailure> failure = platform.start(window)) return failure;
    Loop(gl, options, title, toolkit, *app, access.exchange.get()).run();
    app.reset();  // before the window and the toolkit it drew into
  }
  opened = std::string();  // the renderer and the window, before the toolkit
  return std::nullopt;
}

}  // namespace ui
