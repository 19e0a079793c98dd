#pragma once
// A private X server for tests and measurements: an Xvfb on the first free display (Mesa's
// software OpenGL serves it), optionally an Xft.dpi resource and a window manager, and the
// child processes that run against it. Also what a test needs to look at a client's window:
// find it by process, read its title and size, send it WM_DELETE_WINDOW, take its pixels.
// Setup failures throw std::runtime_error.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

struct _XDisplay;

namespace x_session {

using namespace std::chrono_literals;

// A child process. Its standard output and error go to files when asked, else to /dev/null.
class Process {
 public:
  struct Options {
    std::map<std::string, std::optional<std::string>> env;  // none: removed from the environment
    std::filesystem::path cwd;                              // empty: the caller's
    std::filesystem::path stdout_file;                      // empty: /dev/null
    std::filesystem::path stderr_file;                      // empty: /dev/null
    std::vector<int> keep_fds;                              // passed on open
  };
  Process(const std::vector<std::string>& argv, const Options& options);
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();  // kills and reaps it if still running

  int pid() const { return pid_; }
  // The exit status (or 128 + signal) once it ended within `limit`, else none.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
  bool running();
  void kill_now();

 private:
  int pid_ = -1;
  std::optional<int> status_;
};

// Runs a command to its end (bounded by `limit`), returning its standard output; none when it
// failed or ran over.
std::optional<std::string> run_capture(const std::vector<std::string>& argv,
                                       const std::string& display,
                                       std::chrono::milliseconds limit = 5s);

struct XServerOptions {
  std::optional<int> dpi;      // written as Xft.dpi into the server's resource database
  bool window_manager = true;  // openbox, which enforces the clients' size hints
  bool glx = true;             // false: the server offers no OpenGL at all
  int width = 1600, height = 1000;
};

class XServer {
 public:
  explicit XServer(const XServerOptions& options = {});
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& display_name() const { return name_; }  // ":N"
  _XDisplay* display() const { return display_; }
  // The environment entries a client of this server needs.
  std::map<std::string, std::optional<std::string>> client_env() const;
  // Stops (true) or continues (false) the window manager, as a busy one would stall: a click
  // it grabs for focus then waits in the server until it goes on. False without one.
  bool pause_window_manager(bool paused);

 private:
  std::string name_;
  _XDisplay* display_ = nullptr;
  std::optional<Process> server_;
  std::optional<Process> window_manager_;
};

struct Size {
  int width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Size& s) {
    return out << s.width << "x" << s.height;
  }
};

// RGB pixels, row by row.
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  Image crop(int x, int y, int w, int h) const;
  bool write_png(const std::filesystem::path& path) const;
  friend bool operator==(const Image&, const Image&) = default;
};

// A client's top-level window (the client's own, not the manager's frame around it).
class Window {
 public:
  Window(_XDisplay* display, unsigned long id) : display_(display), id_(id) {}
  unsigned long id() const { return id_; }
  std::string title() const;  // _NET_WM_NAME
  Size size() const;          // the content area in pixels
  bool viewable() const;
  void request_resize(Size size);  // as a user's drag or a tool would ask the manager
  void send_delete();              // what a window manager's close button sends
  Image capture() const;

 private:
  _XDisplay* display_;
  unsigned long id_;
};

// The viewable top-level window whose _NET_WM_PID is `pid`, waiting up to `limit`.
std::optional<Window> find_window(_XDisplay* display, int pid, std::chrono::milliseconds limit);

// Polls `check` every 20 ms until it is true or `limit` passes; returns its last result.
template <class Check> bool eventually(Check&& check, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (check()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(20ms);
  }
}

}  // namespace x_session
