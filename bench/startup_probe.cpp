// Measures a window program from the outside, in a private Xvfb: time from process start to
// the window mapping and to its first presented frame (the first pixel that is no longer the
// black root showing through), peak and settled resident memory, and the CPU time it uses
// while idling. With --sheet-server it also serves the rate sheet on the loopback port that
// the end-to-end build fetches from, idles only after the sheet was served and gives the time
// to its request.
//
//   startup_probe [--runs N] [--sheet-server] [--idle-seconds S] NAME PROGRAM [ARGS...]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/bank_sheet.h"
#include "support/tls_server.h"
#include "x_session.h"

// Last: Xlib's macros (Success, None, ...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Figures {
  double map_ms = 0;
  double first_frame_ms = 0;
  double peak_rss_mb = 0;
  double settled_rss_mb = 0;
  double idle_cpu_ms = 0;
  double sheet_ms = 0;  // to the sheet's request, with the sheet server
};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// kB figure of a /proc/PID/status line, in MB.
double status_mb(int pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key + ":"))
      return std::strtod(line.c_str() + key.size() + 1, nullptr) / 1024.0;
  }
  return 0;
}

// CPU time of every live thread of the process, in ns (the scheduler's own accounting, far
// finer than the clock ticks of /proc/PID/stat).
double cpu_ns(int pid) {
  double total = 0;
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream in(task.path() / "schedstat");
    double ns = 0;
    if (in >> ns) total += ns;
  }
  return total;
}

// The top-level window of `pid` on a server without a window manager, or 0.
::Window top_level_of(Display* display, int pid) {
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  ::Window found = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, AnyPropertyType, &type,
                           &format, &items, &after, &data) == Success &&
        data != nullptr && items == 1 && *reinterpret_cast<long*>(data) == pid) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable) {
        found = children[i];
      }
    }
    if (data) XFree(data);
  }
  if (children) XFree(children);
  return found;
}

bool painted(Display* display, ::Window window) {
  XImage* image = XGetImage(display, window, 3, 3, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return (pixel & 0xFFFFFF) != 0;
}

std::runtime_error ended(x_session::Process& program, const std::string& when) {
  const int status = program.wait_for_exit(0ms).value_or(-1);
  return std::runtime_error("it ended with status " + std::to_string(status) + " " + when);
}

Figures measure(const std::vector<std::string>& argv, bool sheet_server, double idle_seconds) {
  x_session::XServer x({.dpi = std::nullopt, .window_manager = false});
  std::optional<test_net::HttpsServer> server;
  if (sheet_server) {
    std::filesystem::create_directories(std::filesystem::path(QUILLMERE_E2E_CA_FILE).parent_path());
    test_net::TestPki::get().write_ca_file(QUILLMERE_E2E_CA_FILE);
    server.emplace(test_net::TestPki::get().localhost(), QUILLMERE_E2E_PORT);
    server->handle(
        [sheet = bank_sheet::make()](const httplib::Request&, httplib::Response& response) {
          response.set_content(sheet, "text/csv; charset=utf-8");
        });
  }
  Display* display = x.display();
  x_session::Process::Options options;
  options.env = x.client_env();
  options.cwd = std::filesystem::temp_directory_path();

  Figures figures;
  const Clock::time_point start = Clock::now();
  x_session::Process program(argv, options);
  ::Window window = 0;
  while (window == 0) {
    if (!program.running()) throw ended(program, "before its window appeared");
    if (ms_since(start) > 20000) throw std::runtime_error("no window within 20 s");
    window = top_level_of(display, program.pid());
    if (window == 0) std::this_thread::sleep_for(200us);
  }
  figures.map_ms = ms_since(start);
  while (!painted(display, window)) {
    if (!program.running()) throw ended(program, "before its first frame");
    if (ms_since(start) > 20000) throw std::runtime_error("no frame within 20 s");
    std::this_thread::sleep_for(200us);
  }
  figures.first_frame_ms = ms_since(start);

  if (server) {
    while (server->requests().empty()) {
      if (ms_since(start) > 20000) throw std::runtime_error("the sheet was not requested in 20 s");
      std::this_thread::sleep_for(1ms);
    }
    figures.sheet_ms = ms_since(start);
  }
  std::this_thread::sleep_for(1500ms);  // the outcome is taken in and the redraws stop
  const double cpu_before = cpu_ns(program.pid());
  std::this_thread::sleep_for(std::chrono::duration<double>(idle_seconds));
  figures.idle_cpu_ms = (cpu_ns(program.pid()) - cpu_before) / 1e6;
  figures.settled_rss_mb = status_mb(program.pid(), "VmRSS");
  figures.peak_rss_mb = status_mb(program.pid(), "VmHWM");
  program.kill_now();
  return figures;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  bool sheet_server = false;
  double idle_seconds = 10;
  int at = 1;
  for (; at < argc && std::string(argv[at]).starts_with("--"); ++at) {
    const std::string flag = argv[at];
    if (flag == "--runs" && at + 1 < argc) {
      runs = std::atoi(argv[++at]);
    } else if (flag == "--idle-seconds" && at + 1 < argc) {
      idle_seconds = std::atof(argv[++at]);
    } else if (flag == "--sheet-server") {
      sheet_server = true;
    } else {
      break;
    }
  }
  if (argc - at < 2 || runs < 1) {
    std::fputs(
        "usage: startup_probe [--runs N] [--sheet-server] [--idle-seconds S] NAME PROGRAM "
        "[ARGS...]\n",
        stderr);
    return 2;
  }
  const std::string name = argv[at];
  std::vector<std::string> program(argv + at + 1, argv + argc);
  // It runs in another directory.
  if (program[0].find('/') != std::string::npos)
    program[0] = std::filesystem::absolute(program[0]).string();

  std::vector<Figures> all;
  for (int run = 0; run < runs; ++run) {
    try {
      all.push_back(measure(program, sheet_server, idle_seconds));
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s: run %d: %s\n", name.c_str(), run + 1, error.what());
    }
  }
  if (all.empty()) return 1;
  const auto pick = [&](double Figures::*field) {
    std::vector<double> values;
    values.reserve(all.size());
    for (const Figures& f : all) values.push_back(f.*field);
    return median(values);
  };
  std::printf(
      "%-14s runs %d  map %7.1f ms  first frame %7.1f ms  peak RSS %6.1f MB  settled RSS %6.1f MB  "
      "idle CPU %6.2f ms / %.0f s",
      name.c_str(), static_cast<int>(all.size()), pick(&Figures::map_ms),
      pick(&Figures::first_frame_ms), pick(&Figures::peak_rss_mb), pick(&Figures::settled_rss_mb),
      pick(&Figures::idle_cpu_ms), idle_seconds);
  // The time to the download's request, so that what a change to the start does to it shows.
  if (sheet_server) std::printf("  sheet requested %7.1f ms", pick(&Figures::sheet_ms));
  std::printf("\n");
  return 0;
}
