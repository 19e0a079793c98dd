// Measures a window program from the outside, in a private Xvfb: time from process start to
// the window mapping and to its first presented frame (the first pixel that is no longer the
// black root showing through), peak and settled resident memory, and the CPU time it uses
// while idling. It watches through the X server's events (the root's map notifications, the
// window's damage) and reads pixels only when something was drawn: a probe that polled would
// take the CPU, its own and the X server's, from the program it measures on a small machine. With
// --sheet-server it also serves the rate sheet on the loopback port that the end-to-end build
// fetches from, idles only after the sheet was served and gives the time to its request, the time
// to the three rates drawn (the first frame from which the rate cells look as they finally do) and
// the time one frame takes to answer input (the pointer moved onto the refresh button and off
// again, to its hover look changing; the median of a few). With --sheet-delay the server answers
// that many milliseconds after the request's arrival. With --curl it runs no window program: it
// times a fresh `curl` of the same sheet from the same kind of server, from its spawn to its exit.
//
//   startup_probe [--runs N] [--sheet-server] [--sheet-delay MS] [--idle-seconds S]
//                 NAME PROGRAM [ARGS...]
//   startup_probe [--runs N] [--sheet-delay MS] --curl NAME

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loaded_layout.h"
#include "support/bank_sheet.h"
#include "support/tls_server.h"
#include "view/status_bar.h"
#include "x_session.h"

// Last: Xlib's macros (Success, None, ...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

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
  double rates_ms = 0;  // to the rates drawn, with the sheet server
  double frame_ms = 0;  // one frame in answer to input, with the sheet server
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

// Whether `window` is a top-level window of `pid` (GLFW sets _NET_WM_PID before it maps).
bool belongs_to(Display* display, ::Window window, int pid) {
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(display, window, pid_atom, 0, 1, False, AnyPropertyType,
                                        &type, &format, &items, &after, &data) == Success &&
                     data != nullptr && items == 1 && *reinterpret_cast<long*>(data) == pid;
  if (data) XFree(data);
  return found;
}

// The display's next event, waiting at most until `deadline` (false when none came). The wait
// is the connection's: no request is sent while nothing happens.
bool next_event(Display* display, XEvent& event, Clock::time_point deadline) {
  while (XPending(display) == 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, static_cast<int>(left) + 1);
  }
  XNextEvent(display, &event);
  return true;
}

// Reports of a window's drawing: one event after each frame that reached the X server.
class DamageWatch {
 public:
  DamageWatch(Display* display, ::Window window) : display_(display) {
    int error = 0;
    if (!XDamageQueryExtension(display, &event_base_, &error))
      throw std::runtime_error("the X server lacks the DAMAGE extension");
    damage_ = XDamageCreate(display, window, XDamageReportNonEmpty);
    XSync(display, False);
  }
  DamageWatch(const DamageWatch&) = delete;
  DamageWatch& operator=(const DamageWatch&) = delete;
  ~DamageWatch() { XDamageDestroy(display_, damage_); }

  // Waits until the window was drawn into or `deadline` passed; `until_due` is asked between
  // events, at least every `check`, and ends the wait when it says so. True when drawn.
  template <class Due>
  bool wait(Clock::time_point deadline, std::chrono::milliseconds check, Due until_due) {
    XEvent event;
    while (Clock::now() < deadline) {
      if (until_due()) return false;
      if (!next_event(display_, event, std::min(deadline, Clock::now() + check))) continue;
      if (event.type == event_base_ + XDamageNotify) {
        // Emptied, so that the next frame is reported again.
        XDamageSubtract(display_, damage_, None, None);
        return true;
      }
    }
    return false;
  }

 private:
  Display* display_;
  int event_base_ = 0;
  Damage damage_ = 0;
};

bool painted(Display* display, ::Window window) {
  XImage* image = XGetImage(display, window, 3, 3, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return (pixel & 0xFFFFFF) != 0;
}

// When the first request arrived (a time since the clock's epoch; 0 until then).
using Arrival = std::shared_ptr<std::atomic<Clock::rep>>;

// Answers every request with the sheet, `delay` after it arrived.
Arrival serve_sheet(test_net::HttpsServer& server, std::chrono::milliseconds delay) {
  auto arrival = std::make_shared<std::atomic<Clock::rep>>(0);
  server.handle([sheet = bank_sheet::make(), delay, arrival](const httplib::Request&,
                                                             httplib::Response& response) {
    Clock::rep none = 0;
    arrival->compare_exchange_strong(none, Clock::now().time_since_epoch().count());
    std::this_thread::sleep_for(delay);
    response.set_content(sheet, "text/csv; charset=utf-8");
  });
  return arrival;
}

// Where the loaded window draws what a measure looks at, in pixels at scale 1.
struct Layout {
  ui::Rect rates;    // the three rate labels together
  ui::Rect refresh;  // the refresh button
};

Layout loaded_window_layout() {
  Layout layout;
  bool any = false;
  for (const ui::WidgetRecord& widget : e2e::loaded_layout(bank_sheet::QUOTES)) {
    if (widget.kind == ui::WidgetKind::button && widget.text == view::REFRESH_LABEL)
      layout.refresh = widget.rect;
    if (widget.kind != ui::WidgetKind::label || !widget.id.ends_with("/rate")) continue;
    const ui::Rect& r = widget.rect;
    if (!any) {
      layout.rates = r;
      any = true;
      continue;
    }
    const float right = std::max(layout.rates.x + layout.rates.width, r.x + r.width);
    const float bottom = std::max(layout.rates.y + layout.rates.height, r.y + r.height);
    layout.rates.x = std::min(layout.rates.x, r.x);
    layout.rates.y = std::min(layout.rates.y, r.y);
    layout.rates.width = right - layout.rates.x;
    layout.rates.height = bottom - layout.rates.y;
  }
  return layout;
}

// A checksum of the pixels of `rect` in `window` (0 when they cannot be read).
std::uint64_t region_sum(Display* display, ::Window window, const ui::Rect& rect) {
  XImage* image = XGetImage(display, window, static_cast<int>(rect.x), static_cast<int>(rect.y),
                            static_cast<unsigned>(rect.width) + 1,
                            static_cast<unsigned>(rect.height) + 1, AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  std::uint64_t sum = 1469598103934665603ULL;  // FNV-1a over the pixels
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      sum = (sum ^ (XGetPixel(image, x, y) & 0xFFFFFF)) * 1099511628211ULL;
    }
  }
  XDestroyImage(image);
  return sum;
}

// Watches the rate cells from the first frame until `settle` after the sheet was requested:
// the time from `start` to the first look of the cells that lasted to the end (the first
// frame's time when they never changed, so a download that fails reads as rates drawn at once:
// the figure holds for a sheet that is served and read).
double rates_drawn_ms(Display* display, ::Window window, DamageWatch& damage, const ui::Rect& rates,
                      const Arrival& arrival, Clock::time_point start,
                      std::chrono::milliseconds settle, double& sheet_ms) {
  std::vector<std::pair<double, std::uint64_t>> looks;
  looks.emplace_back(ms_since(start), region_sum(display, window, rates));
  std::optional<Clock::time_point> requested;
  // True once, when the server has just seen the request.
  const auto request_came = [&] {
    const Clock::rep at = arrival->load();
    if (requested || at == 0) return false;
    requested = Clock::time_point(Clock::duration(at));
    sheet_ms = std::chrono::duration<double, std::milli>(*requested - start).count();
    return true;
  };
  request_came();
  while (true) {
    const Clock::time_point end = requested ? *requested + settle : start + 20s;
    if (Clock::now() >= end) {
      if (!requested) throw std::runtime_error("the sheet was not requested in 20 s");
      break;
    }
    // The wait ends early when the request comes, which sets the end.
    if (damage.wait(end, 5ms, request_came))
      looks.emplace_back(ms_since(start), region_sum(display, window, rates));
  }
  // Unchanged from the first look on: the rates came before the first frame, which drew them.
  std::size_t first = looks.size() - 1;
  while (first > 0 && looks[first - 1].second == looks.back().second) --first;
  return looks[first].first;
}

// Moves the pointer onto the refresh button and off it, `rounds` times each: the median time
// from the move to the button's look changing, that is one frame drawn in answer to input.
double input_to_frame_ms(Display* display, ::Window window, DamageWatch& damage,
                         const ui::Rect& button, int rounds) {
  const ui::Rect probe{button.x + 2, button.y + 2, 2, 2};  // the fill, beside the label
  const ui::Vec2 on = button.centre();
  std::vector<double> times;
  for (int i = 0; i < 2 * rounds; ++i) {
    const std::uint64_t before = region_sum(display, window, probe);
    const bool onto = i % 2 == 0;
    XWarpPointer(display, None, window, 0, 0, 0, 0, onto ? static_cast<int>(on.x) : 610,
                 onto ? static_cast<int>(on.y) : 350);
    XFlush(display);
    const Clock::time_point moved = Clock::now();
    const Clock::time_point give_up = moved + 2s;
    double at = 0;
    while (true) {
      if (!damage.wait(give_up, 100ms, [] { return false; }))
        throw std::runtime_error("the button's hover look never came");
      at = ms_since(moved);
      if (region_sum(display, window, probe) != before) break;
    }
    times.push_back(at);
    // The settling frames are over, and their reports are let go.
    const Clock::time_point settled = Clock::now() + 150ms;
    while (damage.wait(settled, 150ms, [] { return false; })) {
    }
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// A fresh curl of the sheet from a server like the program's: spawn to exit.
double curl_sheet_ms(std::chrono::milliseconds delay) {
  std::filesystem::create_directories(std::filesystem::path(QUILLMERE_E2E_CA_FILE).parent_path());
  test_net::TestPki::get().write_ca_file(QUILLMERE_E2E_CA_FILE);
  test_net::HttpsServer server(test_net::TestPki::get().localhost(), QUILLMERE_E2E_PORT);
  serve_sheet(server, delay);
  const std::string url =
      "https://localhost:" + std::to_string(QUILLMERE_E2E_PORT) + "/xrt/flcsv/0/day";
  x_session::Process::Options options;
  const Clock::time_point start = Clock::now();
  x_session::Process curl(
      {"curl", "-sS", "--http1.1", "-o", "/dev/null", "--cacert", QUILLMERE_E2E_CA_FILE, url},
      options);
  const std::optional<int> status = curl.wait_for_exit(20s);
  const double ms = ms_since(start);
  if (status != 0) throw std::runtime_error("curl failed to fetch the sheet");
  return ms;
}

std::runtime_error ended(x_session::Process& program, const std::string& when) {
  const int status = program.wait_for_exit(0ms).value_or(-1);
  return std::runtime_error("it ended with status " + std::to_string(status) + " " + when);
}

Figures measure(const std::vector<std::string>& argv, bool sheet_server,
                std::chrono::milliseconds sheet_delay, double idle_seconds) {
  x_session::XServer x({.dpi = std::nullopt, .window_manager = false});
  std::optional<test_net::HttpsServer> server;
  Arrival arrival;
  if (sheet_server) {
    std::filesystem::create_directories(std::filesystem::path(QUILLMERE_E2E_CA_FILE).parent_path());
    test_net::TestPki::get().write_ca_file(QUILLMERE_E2E_CA_FILE);
    server.emplace(test_net::TestPki::get().localhost(), QUILLMERE_E2E_PORT);
    arrival = serve_sheet(*server, sheet_delay);
  }
  const Layout layout = sheet_server ? loaded_window_layout() : Layout{};
  Display* display = x.display();
  x_session::Process::Options options;
  options.env = x.client_env();
  options.cwd = std::filesystem::temp_directory_path();

  // Without a window manager the program's window is the root's child: its mapping is
  // reported to whoever watches the root's substructure.
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);

  Figures figures;
  const Clock::time_point start = Clock::now();
  x_session::Process program(argv, options);
  const Clock::time_point give_up = start + 20s;
  ::Window window = 0;
  XEvent event;
  while (window == 0) {
    if (!program.running()) throw ended(program, "before its window appeared");
    if (Clock::now() > give_up) throw std::runtime_error("no window within 20 s");
    if (next_event(display, event, std::min(give_up, Clock::now() + 5ms)) &&
        event.type == MapNotify && belongs_to(display, event.xmap.window, program.pid()))
      window = event.xmap.window;
  }
  figures.map_ms = ms_since(start);
  XSelectInput(display, DefaultRootWindow(display), NoEventMask);
  DamageWatch damage(display, window);
  // A frame drawn before the watch began shows already.
  while (!painted(display, window)) {
    if (!damage.wait(give_up, 5ms, [&] { return !program.running(); })) {
      if (!program.running()) throw ended(program, "before its first frame");
      if (Clock::now() >= give_up) throw std::runtime_error("no frame within 20 s");
    }
  }
  figures.first_frame_ms = ms_since(start);

  if (server) {
    // Until the outcome is taken in and the redraws stop.
    figures.rates_ms = rates_drawn_ms(display, window, damage, layout.rates, arrival, start,
                                      sheet_delay + 1500ms, figures.sheet_ms);
  } else {
    std::this_thread::sleep_for(1500ms);
  }
  const double cpu_before = cpu_ns(program.pid());
  std::this_thread::sleep_for(std::chrono::duration<double>(idle_seconds));
  figures.idle_cpu_ms = (cpu_ns(program.pid()) - cpu_before) / 1e6;
  figures.settled_rss_mb = status_mb(program.pid(), "VmRSS");
  figures.peak_rss_mb = status_mb(program.pid(), "VmHWM");
  if (server) figures.frame_ms = input_to_frame_ms(display, window, damage, layout.refresh, 5);
  program.kill_now();
  return figures;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The --curl mode's line: NAME runs N  sheet fetched C ms (median).
int report_curl(const std::string& name, int runs, std::chrono::milliseconds delay) {
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    try {
      times.push_back(curl_sheet_ms(delay));
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s: run %d: %s\n", name.c_str(), run + 1, error.what());
    }
  }
  if (times.empty()) return 1;
  std::printf("%-14s runs %d  sheet fetched %7.1f ms\n", name.c_str(),
              static_cast<int>(times.size()), median(times));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  bool sheet_server = false;
  bool curl = false;
  std::chrono::milliseconds sheet_delay{0};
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
    } else if (flag == "--sheet-delay" && at + 1 < argc) {
      sheet_delay = std::chrono::milliseconds(std::atoi(argv[++at]));
    } else if (flag == "--curl") {
      curl = true;
    } else {
      break;
    }
  }
  if (curl && argc - at == 1 && runs >= 1) return report_curl(argv[at], runs, sheet_delay);
  if (argc - at < 2 || runs < 1) {
    std::fputs(
        "usage: startup_probe [--runs N] [--sheet-server] [--sheet-delay MS] [--idle-seconds S] "
        "NAME PROGRAM [ARGS...]\n"
        "       startup_probe [--runs N] [--sheet-delay MS] --curl NAME\n",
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
      all.push_back(measure(program, sheet_server, sheet_delay, idle_seconds));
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
  if (sheet_server) {
    std::printf("  sheet requested %7.1f ms  rates drawn %7.1f ms  one frame %6.1f ms",
                pick(&Figures::sheet_ms), pick(&Figures::rates_ms), pick(&Figures::frame_ms));
  }
  std::printf("\n");
  return 0;
}
