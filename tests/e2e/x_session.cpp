/*
 * Runs child processes against a private X server and inspects their windows through a separate
 * Xlib connection. An XServer starts Xvfb, learns its display number over a pipe, connects, and
 * then optionally sets a DPI resource and starts a window manager, each step relying on the one
 * before. Clients are started as Process objects with the server's client_env(), and find_window()
 * matches a client's pid to a Window handle. A Window borrows the server's connection, so it must
 * not be used after the XServer is gone.
 */
#include "x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): kill() is POSIX, not in <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <stb_image_write.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace x_session {
namespace {

// Reads errno, so it must be called before anything else can overwrite it.
std::runtime_error failure(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// Starts from the caller's environment, then applies the changes: a value sets or replaces the
// name, an empty optional removes it. Names absent from the changes are inherited.
std::vector<std::string> merged_environment(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // Splits at the first '=' so that values may contain more of them: "A=b=c" gives name A and
    // value "b=c".
    const auto eq = text.find('=');
    if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  std::vector<std::string> out;
  out.reserve(env.size());
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

// False creates the atom when it does not exist yet, so looking up a property nobody has set
// simply finds nothing.
Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

// None means the property is missing or the request failed. A property of another type yields an
// empty vector instead, because Xlib then reports success with zero items, so callers must check
// the size.
std::optional<std::vector<unsigned char>> property(Display* display, ::Window window, Atom name,
                                                   Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so at most 65536 * 4 bytes (256 KiB) of property data are
  // fetched.
  if (XGetWindowProperty(display, window, name, 0, 1 << 16, False, type, &actual, &format, &count,
                         &after, &data) != Success ||
      actual == None) {
    if (data) XFree(data);
    return std::nullopt;
  }
  // Xlib hands format 32 items back as C longs, whatever the size of long. Where long has 8 bytes,
  // one CARDINAL takes 8 bytes here, not 4; a format 8 string takes one byte per item.
  const std::size_t bytes = count * (format == 32 ? sizeof(long) : format / 8);
  std::vector<unsigned char> out(data, data + bytes);
  XFree(data);
  return out;
}

std::optional<long> cardinal(Display* display, ::Window window, const char* name) {
  const auto bytes = property(display, window, atom(display, name), XA_CARDINAL);
  if (!bytes || bytes->size() < sizeof(long)) return std::nullopt;
  long value = 0;
  std::memcpy(&value, bytes->data(), sizeof value);
  return value;
}

// Appends the descendants of `at`, but not `at` itself, each child ahead of its own subtree. A
// window that disappears during the walk fails XQueryTree and contributes nothing further.
void collect_windows(Display* display, ::Window at, std::vector<::Window>& out) {
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, at, &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) {
    out.push_back(children[i]);
    collect_windows(display, children[i], out);
  }
  if (children) XFree(children);
}

// X errors for windows that vanish while a test walks the tree are expected; not fatal.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

Process::Process(const std::vector<std::string>& argv, const Options& options) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // An empty path falls back to /dev/null; an existing file is truncated.
  const auto redirect = [&](int fd, const std::filesystem::path& path) {
    posix_spawn_file_actions_addopen(&actions, fd, path.empty() ? "/dev/null" : path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  };
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  redirect(1, options.stdout_file);
  redirect(2, options.stderr_file);
  // File actions run in the order they were added, so relative output paths above are resolved
  // against the caller's directory, not options.cwd.
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // its own group: killable whole
  // Group 0 means the child's own pid becomes the group id, which is what lets kill_now() signal
  // -pid_.
  posix_spawnattr_setpgroup(&attributes, 0);

  // The pointer arrays borrow from argv and env, so both must stay alive until the spawn call
  // returns. Each array ends in a null pointer, as exec requires.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::vector<std::string> env = merged_environment(options.env);
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  const int error = posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    // posix_spawnp returns its error code rather than setting errno, so it is copied there for
    // failure() to read.
    errno = error;
    throw failure("starting " + argv[0]);
  }
}

Process::~Process() {
  if (running()) kill_now();
}

// Polls without blocking and caches the result, because a reaped child cannot be waited for a
// second time. The deadline is checked after waitpid, so a limit of zero still does one real
// check.
std::optional<int> Process::wait_for_exit(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!status_) {
    int raw = 0;
    const pid_t got = waitpid(pid_, &raw, WNOHANG);
    if (got == pid_) {
      // A normal exit keeps its code; death by SIGKILL (9) becomes 128 + 9 = 137.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      break;
    }
    // An interrupted wait is retried. Other errors, such as no such child, are recorded as -1 so
    // the loop ends and the process counts as finished.
    if (got < 0 && errno != EINTR) {
      status_ = -1;
      break;
    }
    if (std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(2ms);
  }
  return status_;
}

bool Process::running() { return !wait_for_exit(0ms).has_value(); }

void Process::kill_now() {
  // Once reaped, the pid may belong to an unrelated process and must not be signalled.
  if (status_) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  wait_for_exit(5s);
}

std::optional<std::string> run_capture(const std::vector<std::string>& argv,
                                       const std::string& display,
                                       std::chrono::milliseconds limit) {
  char name[] = "/tmp/x_session_out_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) throw failure("mkstemp");
  // Only the reserved name is needed, since the child opens the file itself by path.
  close(fd);
  Process::Options options;
  options.env["DISPLAY"] = display;
  options.stdout_file = name;
  Process process(argv, options);
  const std::optional<int> status = process.wait_for_exit(limit);
  std::ifstream in(name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(name);
  // On a timeout the child is still running here; the Process destructor kills it on return. A
  // successful command that prints nothing gives an empty string, not none.
  if (!status || *status != 0) return std::nullopt;
  return text.str();
}

XServer::XServer(const XServerOptions& options) {
  int ready[2];
  if (pipe(ready) != 0) throw failure("pipe");
  Process::Options server_options;
  const std::string size =
      std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
  std::vector<std::string> argv{
      "Xvfb",     "-displayfd", std::to_string(ready[1]), "-screen", "0", size, "-nolisten", "tcp",
      "-noreset", "-br"};
  if (!options.glx) argv.insert(argv.end(), {"-extension", "GLX"});
  server_.emplace(argv, server_options);
  // With the parent's write end closed, read() sees end of file if Xvfb exits early, rather than
  // waiting out the deadline.
  close(ready[1]);
  std::string number;
  const auto end = std::chrono::steady_clock::now() + 20s;
  // Xvfb writes its number followed by a newline, possibly in pieces. Only the newline proves it
  // complete: "12\n" becomes ":12", while a lone "1" might be cut short.
  while (number.empty() || number.back() != '\n') {
    pollfd p{ready[0], POLLIN, 0};
    // Recomputed for each byte so the 20 seconds bound the whole wait, not each poll.
    const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          end - std::chrono::steady_clock::now())
                                          .count());
    if (left <= 0 || poll(&p, 1, left) <= 0) break;
    char c = 0;
    if (read(ready[0], &c, 1) != 1) break;
    number += c;
  }
  close(ready[0]);
  if (number.empty() || number.back() != '\n') throw std::runtime_error("Xvfb did not start");
  number.pop_back();
  name_ = ":" + number;

  // Xlib's default handler ends the process on an X error. The replacement applies to the whole
  // process, not just this connection.
  XSetErrorHandler(ignore_errors);
  display_ = XOpenDisplay(name_.c_str());
  if (display_ == nullptr) throw std::runtime_error("cannot connect to Xvfb at " + name_);

  if (options.dpi) {
    // What `xrdb -merge` leaves behind: the resource database as a property of the root.
    const std::string resources = "Xft.dpi:\t" + std::to_string(*options.dpi) + "\n";
    XChangeProperty(display_, DefaultRootWindow(display_), XA_RESOURCE_MANAGER, XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(resources.data()),
                    static_cast<int>(resources.size()));
    // The property must be on the server before clients connect, as Xlib reads the resource
    // database when opening a display.
    XSync(display_, False);
  }
  if (options.window_manager) {
    Process::Options wm_options;
    wm_options.env = client_env();
    window_manager_.emplace(std::vector<std::string>{"openbox", "--sm-disable"}, wm_options);
    // A window manager that follows EWMH sets this root property once it is in charge. Waiting for
    // it keeps clients from mapping windows before they can be managed.
    const bool up = eventually(
        [&] {
          return property(display_, DefaultRootWindow(display_),
                          atom(display_, "_NET_SUPPORTING_WM_CHECK"), XA_WINDOW)
              .has_value();
        },
        10s);
    if (!up) throw std::runtime_error("openbox did not take over " + name_);
  }
}

XServer::~XServer() {
  // The connection is closed while Xvfb still runs, because Xlib treats a lost server as fatal. A
  // paused manager still goes away, since SIGKILL also ends stopped processes.
  window_manager_.reset();
  if (display_ != nullptr) XCloseDisplay(display_);
  server_.reset();
}

bool XServer::pause_window_manager(bool paused) {
  return window_manager_ && ::kill(window_manager_->pid(), paused ? SIGSTOP : SIGCONT) == 0;
}

std::map<std::string, std::optional<std::string>> XServer::client_env() const {
  // Removing WAYLAND_DISPLAY keeps toolkits that prefer Wayland from opening on the caller's
  // desktop session.
  return {{"DISPLAY", name_}, {"WAYLAND_DISPLAY", std::nullopt}, {"XAUTHORITY", std::nullopt}};
}

// Parts outside the source stay black. For a 4 pixel wide image, crop(3, 0, 2, 1) copies column 3
// and leaves the second pixel zero. w and h must not be negative.
Image Image::crop(int x, int y, int w, int h) const {
  Image out;
  out.width = w;
  out.height = h;
  out.rgb.assign(static_cast<std::size_t>(w) * h * 3, 0);
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; ++col) {
      const int sx = x + col, sy = y + row;
      if (sx < 0 || sy < 0 || sx >= width || sy >= height) continue;
      std::memcpy(&out.rgb[(static_cast<std::size_t>(row) * w + col) * 3],
                  &rgb[(static_cast<std::size_t>(sy) * width + sx) * 3], 3);
    }
  }
  return out;
}

bool Image::write_png(const std::filesystem::path& path) const {
  std::filesystem::create_directories(path.parent_path());
  return stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}

std::string Window::title() const {
  const auto bytes =
      property(display_, id_, atom(display_, "_NET_WM_NAME"), atom(display_, "UTF8_STRING"));
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

Size Window::size() const {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display_, id_, &attributes)) return {};
  return {attributes.width, attributes.height};
}

bool Window::viewable() const {
  XWindowAttributes attributes{};
  // IsViewable requires the ancestors to be mapped too, so a mapped window inside an unmapped
  // frame does not count.
  return XGetWindowAttributes(display_, id_, &attributes) && attributes.map_state == IsViewable;
}

void Window::request_resize(Size size) {
  XResizeWindow(display_, id_, static_cast<unsigned>(size.width),
                static_cast<unsigned>(size.height));
  // Ensures the server has processed the request, not that the size has changed: a window manager
  // may receive it instead and apply it later or adjust it.
  XSync(display_, False);
}

void Window::send_delete() {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = id_;
  event.xclient.message_type = atom(display_, "WM_PROTOCOLS");
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(atom(display_, "WM_DELETE_WINDOW"));
  event.xclient.data.l[1] = CurrentTime;
  // With no event mask, the server delivers the event to the client that created the window. That
  // client decides whether to close, so the window may outlive this call.
  XSendEvent(display_, id_, False, NoEventMask, &event);
  XSync(display_, False);
}

Image Window::capture() const {
  const Size s = size();
  Image out;
  XImage* image = XGetImage(display_, id_, 0, 0, static_cast<unsigned>(s.width),
                            static_cast<unsigned>(s.height), AllPlanes, ZPixmap);
  // XGetImage fails for a window that is gone or not viewable; the result is then a 0x0 image.
  if (image == nullptr) return out;
  out.width = s.width;
  out.height = s.height;
  out.rgb.resize(static_cast<std::size_t>(s.width) * s.height * 3);
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      std::uint8_t* at = &out.rgb[(static_cast<std::size_t>(y) * s.width + x) * 3];
      // Each mask selects a channel and its trailing zero count shifts it down. With red_mask
      // 0xff0000, pixel 0x336699 gives (0x330000 >> 16) = 0x33.
      at[0] =
          static_cast<std::uint8_t>((pixel & image->red_mask) >> __builtin_ctzl(image->red_mask));
      at[1] = static_cast<std::uint8_t>((pixel & image->green_mask) >>
                                        __builtin_ctzl(image->green_mask));
      at[2] =
          static_cast<std::uint8_t>((pixel & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
    }
  }
  XDestroyImage(image);
  return out;
}

std::optional<Window> find_window(Display* display, int pid, std::chrono::milliseconds limit) {
  std::optional<Window> found;
  eventually(
      [&] {
        // The tree is walked afresh on every attempt, since windows come and go, and to full
        // depth, since a window manager may reparent the client's window into a frame.
        std::vector<::Window> windows;
        collect_windows(display, DefaultRootWindow(display), windows);
        for (::Window w : windows) {
          const std::optional<long> owner = cardinal(display, w, "_NET_WM_PID");
          if (!owner || *owner != pid) continue;
          Window candidate(display, w);
          if (candidate.viewable()) {
            found = candidate;
            return true;
          }
        }
        return false;
      },
      limit);
  return found;
}

}  // namespace x_session
