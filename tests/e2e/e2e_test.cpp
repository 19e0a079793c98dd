// The real program in a real X server: its window, its clipboard output, how it closes and how
// it fails. Each test starts its own Xvfb (with a window manager where the test needs one)
// and a loopback HTTPS server on the port the program was built to fetch from.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <numeric>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/cjk_fonts.h"
#include "app/fixed_texts.h"
#include "app/rate_app.h"
#include "loaded_layout.h"
#include "rates/currencies.h"
#include "stalling_sheet_server.h"
#include "support/bank_sheet.h"
#include "support/printers.h"
#include "support/tls_server.h"
#include "ui/headless.h"
#include "view/copy_button.h"
#include "view/palette.h"
#include "x_session.h"

using namespace rates;
using namespace app;
using namespace view;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using x_session::eventually;

const std::string TITLE = "台灣銀行 即期賣出匯率";
const fs::path OUTPUT_DIR = QUILLMERE_E2E_OUTPUT;

// The bank's quotes with USD selling at 31.5 and the other currencies as the bank quotes them.
const auto QUOTES_WITH_USD_AT_31_5 = bank_sheet::quotes_selling("USD", "31.50000");

// The first widget of `kind` (with `text`, when given) of the loaded window: the USD row's.
ui::Rect first_widget(ui::WidgetKind kind, std::optional<std::string_view> text = std::nullopt) {
  return e2e::first_widget(QUOTES_WITH_USD_AT_31_5, kind, text);
}

ui::Rect usd_copy_button() { return first_widget(ui::WidgetKind::button, COPY_LABEL); }
ui::Rect usd_amount_field() { return first_widget(ui::WidgetKind::text_field); }
ui::Rect usd_result() { return first_widget(ui::WidgetKind::label, "NT$ 3,150.00"); }

ui::Color pixel(const x_session::Image& image, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 3;
  return {image.rgb.at(at), image.rgb.at(at + 1), image.rgb.at(at + 2)};
}

std::string describe(ui::Color c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// The rates card's left and top sides, halfway along, at `scale` pixels per point: the page,
// then exactly `scale` pixels of the border colour, then the card.
void expect_card_border(const x_session::Image& image, int scale) {
  const ui::Rect card = first_widget(ui::WidgetKind::group);
  ASSERT_GT(card.width, 0) << "no card in the headless layout";
  const int left = static_cast<int>(card.x) * scale, top = static_cast<int>(card.y) * scale;
  const int middle_y = static_cast<int>(card.centre().y) * scale;
  const int middle_x = static_cast<int>(card.centre().x) * scale;
  std::vector<std::string> left_side, top_side, expected;
  for (int i = -1; i <= scale; ++i) {
    left_side.push_back(describe(pixel(image, left + i, middle_y)));
    top_side.push_back(describe(pixel(image, middle_x, top + i)));
    expected.push_back(describe(i < 0       ? view::PAGE_FILL
                                : i < scale ? view::CARD_STROKE
                                            : view::CARD_FILL));
  }
  EXPECT_EQ(left_side, expected) << "left side at scale " << scale;
  EXPECT_EQ(top_side, expected) << "top side at scale " << scale;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(OUTPUT_DIR);
    test_net::TestPki::get().write_ca_file(QUILLMERE_E2E_CA_FILE);
    sheet_server_.emplace(bank_sheet::sheet_of(QUOTES_WITH_USD_AT_31_5), QUILLMERE_E2E_PORT);
    work_dir_ = fs::temp_directory_path() / ("quillmere_e2e_" + std::to_string(getpid()));
    fs::create_directories(work_dir_);
  }

  void TearDown() override {
    program_.reset();  // before its X server
    x_.reset();
    sheet_server_.reset();
    fs::remove_all(work_dir_);
  }

  void stall(bool on) { sheet_server_->stall(on); }

  fs::path output(const std::string& suffix) const {
    return OUTPUT_DIR /
           (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + suffix);
  }

  // Starts the program on `x` (none: with DISPLAY unset) in an empty working directory, so no
  // relative font path can match.
  // `extra_env` is added to its environment (LD_PRELOAD, say).
  x_session::Process& start(const x_session::XServer* x,
                            const std::map<std::string, std::string>& extra_env = {}) {
    x_session::Process::Options options;
    if (x != nullptr) {
      options.env = x->client_env();
    } else {
      options.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
    }
    for (const auto& [name, value] : extra_env) options.env[name] = value;
    options.cwd = work_dir_;
    options.stdout_file = output(".stdout");
    options.stderr_file = output(".stderr");
    program_.emplace(std::vector<std::string>{QUILLMERE_E2E_PROGRAM, "--some", "argument"},
                     options);
    return *program_;
  }

  x_session::XServer& start_x(const x_session::XServerOptions& options = {}) {
    x_.emplace(options);
    return *x_;
  }

  x_session::Window window_of(const x_session::XServer& x) {
    std::optional<x_session::Window> window =
        x_session::find_window(x.display(), program_->pid(), 20s);
    if (!window) throw std::runtime_error("the program's window did not appear");
    return *window;
  }

  // Whether the sheet server has seen more than `earlier` requests within `limit`.
  bool sheet_requested(std::chrono::milliseconds limit, std::size_t earlier = 0) {
    return eventually([&] { return sheet_server_->server().requests().size() > earlier; }, limit);
  }

  std::optional<e2e::StallingSheetServer> sheet_server_;
  std::optional<x_session::XServer> x_;
  std::optional<x_session::Process> program_;
  fs::path work_dir_;
};

TEST_F(ProgramTest, WindowHasTheTitleAndAFixedContentArea) {
  x_session::XServer& x = start_x();
  start(&x);
  x_session::Window window = window_of(x);
  EXPECT_EQ(window.title(), TITLE);
  EXPECT_EQ(window.size(), (x_session::Size{620, 360}));

  for (x_session::Size asked : {x_session::Size{900, 600}, x_session::Size{300, 200}}) {
    window.request_resize(asked);
    std::this_thread::sleep_for(300ms);  // the manager answers within a round trip or two
    EXPECT_EQ(window.size(), (x_session::Size{620, 360})) << "after asking for " << asked;
  }
  EXPECT_TRUE(program_->running());
}

TEST_F(ProgramTest, CopyButtonPutsTheAmountOnTheClipboardAndConfirms) {
  const ui::Rect button = usd_copy_button();
  ASSERT_GT(button.width, 0) << "no copy button in the headless layout";

  x_session::XServer& x = start_x();
  start(&x);
  x_session::Window window = window_of(x);
  const std::string display = x.display_name();
  const std::string wid = std::to_string(window.id());
  const std::string cx = std::to_string(static_cast<int>(button.centre().x));
  const std::string cy = std::to_string(static_cast<int>(button.centre().y));
  const auto clipboard_is = [&](std::string_view expected, std::chrono::milliseconds limit) {
    return eventually(
        [&] {
          return x_session::run_capture({"xclip", "-o", "-selection", "clipboard"}, display, 2s) ==
                 expected;
        },
        limit);
  };
  const auto click_button = [&] {
    return x_session::run_capture({"xdotool", "mousemove", "--window", wid, cx, cy, "click", "1"},
                                  display)
        .has_value();
  };
  const auto move_away = [&] {
    return x_session::run_capture({"xdotool", "mousemove", "--window", wid, "610", "350"}, display)
        .has_value();
  };

  // The button is disabled until the rates arrive: click until the amount is copied.
  ASSERT_TRUE(eventually([&] { return click_button() && clipboard_is("3150.00", 1s); }, 15s))
      << "the USD copy button never put 3150.00 on the clipboard";

  // The loaded window, with the confirmation over and the pointer outside it.
  ASSERT_TRUE(move_away());
  std::this_thread::sleep_for(COPY_CONFIRM_DURATION + 500ms);
  const x_session::Image loaded = window.capture();
  loaded.write_png(OUTPUT_DIR / "loaded-window.png");
  expect_card_border(loaded, 1);

  // The label may grow leftwards, so the region reaches well to the left of the button.
  const auto region = [&] {
    return window.capture().crop(static_cast<int>(button.x) - 40, static_cast<int>(button.y) - 2,
                                 static_cast<int>(button.width) + 44,
                                 static_cast<int>(button.height) + 4);
  };
  ASSERT_TRUE(x_session::run_capture({"xdotool", "mousemove", "--window", wid, cx, cy}, display));
  std::this_thread::sleep_for(400ms);  // hover look settled
  const x_session::Image copy_label = region();
  copy_label.write_png(OUTPUT_DIR / "copy-button-before.png");

  // Someone else's text on the clipboard, so that the next click has to copy again.
  const fs::path other = work_dir_ / "other.txt";
  std::ofstream(other) << "other";
  ASSERT_TRUE(x_session::run_capture({"xclip", "-selection", "clipboard", "-i", other}, display));
  ASSERT_TRUE(clipboard_is("other", 2s));

  // xdotool takes about 0.1 s to return, so the press happened after this moment.
  const Clock::time_point before_click = Clock::now();
  ASSERT_TRUE(x_session::run_capture({"xdotool", "click", "1"}, display));
  EXPECT_TRUE(clipboard_is("3150.00", 3s));
  const x_session::Image confirming = region();
  const auto confirming_seen = Clock::now() - before_click;
  confirming.write_png(OUTPUT_DIR / "copy-button-confirming.png");
  EXPECT_NE(confirming, copy_label) << "the label did not change after the click";

  // Back to "複製" by itself, with no input, once the confirmation has run out.
  x_session::Image last;
  const bool back = eventually(
      [&] {
        last = region();
        return last == copy_label;
      },
      5s);
  const auto back_after = Clock::now() - before_click;
  last.write_png(OUTPUT_DIR / "copy-button-after.png");
  EXPECT_TRUE(back) << "the label did not return to its look before the click";
  // Measured from before the click, so a correct confirmation is never too short here.
  EXPECT_GE(back_after, COPY_CONFIRM_DURATION) << "returned before the confirmation ran out";
  std::printf("confirmation seen %.2f s after the click, back to the copy label after %.2f s\n",
              std::chrono::duration<double>(confirming_seen).count(),
              std::chrono::duration<double>(back_after).count());
}

// From the keyboard alone: Tab into the USD field selects its amount, typing replaces it,
// Tab reaches the copy button and Enter copies the new result.
TEST_F(ProgramTest, TabTypeTabEnterCopiesFromTheKeyboard) {
  x_session::XServer& x = start_x();
  start(&x);
  x_session::Window window = window_of(x);
  ASSERT_TRUE(sheet_requested(10s));
  const std::string display = x.display_name();
  const std::string wid = std::to_string(window.id());
  const auto xdotool = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return x_session::run_capture(args, display).has_value();
  };
  // The pointer on empty space gives the window the keyboard and focuses no control.
  ASSERT_TRUE(xdotool({"mousemove", "--window", wid, "610", "350", "click", "1"}));
  // The copy button is a Tab stop only once the rates are in; the server answers at once.
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(xdotool({"key", "Tab"}));
  ASSERT_TRUE(xdotool({"type", "--delay", "30", "200"}));
  ASSERT_TRUE(xdotool({"key", "--delay", "100", "Tab", "Return"}));
  EXPECT_TRUE(eventually(
      [&] {
        return x_session::run_capture({"xclip", "-o", "-selection", "clipboard"}, display, 2s) ==
               "6300.00";
      },
      3s))
      << "the clipboard holds "
      << x_session::run_capture({"xclip", "-o", "-selection", "clipboard"}, display, 2s)
             .value_or("nothing");
  std::this_thread::sleep_for(300ms);
  window.capture().write_png(OUTPUT_DIR / "keyboard-focus-on-copy.png");

  // Back into the field, which selects its text again: a 40-digit amount, for the record of
  // how a result too long for its row looks.
  ASSERT_TRUE(xdotool({"key", "shift+Tab"}));
  ASSERT_TRUE(xdotool({"type", "--delay", "10", std::string(40, '9')}));
  std::this_thread::sleep_for(300ms);
  window.capture().write_png(OUTPUT_DIR / "long-result.png");
}

TEST_F(ProgramTest, AFocusedFieldKeepsBlinkingItsCaret) {
  const ui::Rect field = usd_amount_field();
  ASSERT_GT(field.width, 0) << "no amount field in the headless layout";

  x_session::XServer& x = start_x();
  start(&x);
  x_session::Window window = window_of(x);
  ASSERT_TRUE(sheet_requested(10s));
  std::this_thread::sleep_for(600ms);
  const std::string display = x.display_name();
  const std::string wid = std::to_string(window.id());
  // Click at the end of the text, then take the pointer out of the window.
  ASSERT_TRUE(
      x_session::run_capture({"xdotool", "mousemove", "--window", wid,
                              std::to_string(static_cast<int>(field.x + field.width - 6)),
                              std::to_string(static_cast<int>(field.centre().y)), "click", "1"},
                             display));
  ASSERT_TRUE(
      x_session::run_capture({"xdotool", "mousemove", "--window", wid, "610", "350"}, display));
  std::this_thread::sleep_for(200ms);

  // With no input at all, the field's pixels keep alternating between two looks.
  const auto region = [&] {
    return window.capture().crop(static_cast<int>(field.x), static_cast<int>(field.y),
                                 static_cast<int>(field.width), static_cast<int>(field.height));
  };
  x_session::Image previous = region();
  int changes = 0;
  const Clock::time_point end = Clock::now() + 3s;
  while (Clock::now() < end) {
    std::this_thread::sleep_for(50ms);
    x_session::Image now = region();
    if (now != previous) ++changes;
    previous = std::move(now);
  }
  EXPECT_GE(changes, 2) << "the caret did not blink (on, off and on again) in 3 s";
}

// The result can be selected, but it is no field: a click on it shows no caret, so with no
// input its pixels stay as they are.
TEST_F(ProgramTest, AClickedResultShowsNoCaret) {
  const ui::Rect result = usd_result();
  ASSERT_GT(result.width, 0) << "no USD result in the headless layout";

  x_session::XServer& x = start_x();
  start(&x);
  x_session::Window window = window_of(x);
  ASSERT_TRUE(sheet_requested(10s));
  std::this_thread::sleep_for(1s);  // the rates are in
  const std::string display = x.display_name();
  const std::string wid = std::to_string(window.id());
  ASSERT_TRUE(x_session::run_capture(
      {"xdotool", "mousemove", "--window", wid, std::to_string(static_cast<int>(result.centre().x)),
       std::to_string(static_cast<int>(result.centre().y)), "click", "1"},
      display));
  ASSERT_TRUE(
      x_session::run_capture({"xdotool", "mousemove", "--window", wid, "610", "350"}, display));
  std::this_thread::sleep_for(200ms);

  const auto region = [&] {
    return window.capture().crop(static_cast<int>(result.x) - 2, static_cast<int>(result.y),
                                 static_cast<int>(result.width) + 4,
                                 static_cast<int>(result.height));
  };
  const x_session::Image first = region();
  int changes = 0;
  const Clock::time_point end = Clock::now() + 2s;
  while (Clock::now() < end) {
    std::this_thread::sleep_for(50ms);
    if (region() != first) ++changes;
  }
  EXPECT_EQ(changes, 0) << "the result's pixels changed with no input (a blinking caret)";
}

// A close after the download, or while it waits on a server that does not answer, ends the
// process at once with status 0.
TEST_F(ProgramTest, ClosingTheWindowExitsAtOnce) {
  struct Case {
    const char* name;
    bool stalled;
  };
  for (const Case& c :
       {Case{"after the download", false}, Case{"during a stalled download", true}}) {
    SCOPED_TRACE(c.name);
    stall(c.stalled);
    program_.reset();  // before its X server
    x_session::XServer& x = start_x();
    const std::size_t earlier = sheet_server_->server().requests().size();
    start(&x);
    x_session::Window window = window_of(x);
    // Stalled, the download now waits on a server that does not answer.
    ASSERT_TRUE(sheet_requested(10s, earlier));
    std::this_thread::sleep_for(300ms);
    window.send_delete();
    // "At once" is within a second; the bound leaves room for a loaded machine.
    const Clock::time_point sent = Clock::now();
    const std::optional<int> status = program_->wait_for_exit(3s);
    ASSERT_TRUE(status) << "still running after WM_DELETE_WINDOW";
    EXPECT_EQ(*status, 0);
    std::printf("%s: exited %.3f s after WM_DELETE_WINDOW\n", c.name,
                std::chrono::duration<double>(Clock::now() - sent).count());
  }
}

// Closes in a row, each at one moment a close can meet a download. Four are held there by a
// preloaded library (held_moments.cpp), whose marks show that the moment was met: during the
// loading of libcurl (the loader held inside its dlopen), before the first frame (the new
// window held until the close is queued; no frame is ever presented), in the TLS set-up (a
// worker held inside OpenSSL; no exit-time clean-up may run under it), and while the finished
// download's send wakes the event loop (the wake held; GLFW must not end under it). The others
// stall at the server, which serves one connection at a time and lets go of it once the
// program's end closed it, so every run meets the server as the first one did: waiting for
// the head, after a head without body, and while the body arrives a few bytes at a time. Each
// close must end the process at once with status 0, whatever the worker is doing.
TEST_F(ProgramTest, EveryCloseDuringADownloadExitsAtOnce) {
  enum class Stage {
    curl_load,
    first_frame,
    tls_set_up,
    wake,
    no_answer,
    head_only,
    dripping_body
  };
  struct Case {
    Stage stage;
    const char* name;
    const char* hold_at;  // the held moment, or none: a stall at the server
    int runs;
  };
  constexpr Case CASES[] = {{Stage::curl_load, "loading libcurl", "curl_load", 10},
                            {Stage::first_frame, "before the first frame", "window", 10},
                            {Stage::tls_set_up, "in the TLS set-up", "tls_set_up", 20},
                            {Stage::wake, "a send waking the closing loop", "wake", 10},
                            {Stage::no_answer, "no answer", nullptr, 30},
                            {Stage::head_only, "head without body", nullptr, 30},
                            {Stage::dripping_body, "body dripping", nullptr, 30}};
  constexpr std::string_view HEAD =
      "HTTP/1.1 200 OK\r\nContent-Type: text/csv; charset=utf-8\r\nContent-Length: 4096\r\n\r\n";
  const std::string sheet = bank_sheet::sheet_of(QUOTES_WITH_USD_AT_31_5);
  const std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Type: text/csv; charset=utf-8\r\n"
      "Content-Length: " +
      std::to_string(sheet.size()) + "\r\n\r\n" + sheet;
  struct Stalls {
    std::mutex mutex;
    std::condition_variable changed;
    Stage stage = Stage::no_answer;
    int stalled = 0;  // connections that reached the stage asked for
    int hung_up = 0;  // of those, the ones the client closed
    int answers = 0;  // sheets the test lets the server send
  } stalls;
  const auto count = [&](int Stalls::*counter) {
    {
      std::lock_guard lock(stalls.mutex);
      ++(stalls.*counter);
    }
    stalls.changed.notify_all();
  };
  const auto reached = [&](int Stalls::*counter, int wanted, std::chrono::milliseconds limit) {
    std::unique_lock lock(stalls.mutex);
    return stalls.changed.wait_for(lock, limit, [&] { return stalls.*counter >= wanted; });
  };

  sheet_server_.reset();  // the port is the stalling server's
  test_net::RawTlsServer server(
      [&](test_net::RawConnection& connection) {
        if (!connection.read_head().ends_with("\r\n\r\n")) return;
        Stage stage = Stage::no_answer;
        {
          std::lock_guard lock(stalls.mutex);
          stage = stalls.stage;
        }
        switch (stage) {
          case Stage::tls_set_up:
            return;  // a late request after the close: no stall
          case Stage::curl_load:
          case Stage::first_frame:
            connection.wait_for_hangup(60s);  // the close comes first
            return;
          case Stage::wake: {
            std::unique_lock lock(stalls.mutex);
            if (!stalls.changed.wait_for(lock, 20s, [&] { return stalls.answers > 0; })) return;
            --stalls.answers;
            lock.unlock();
            connection.write(answer);
            return;
          }
          default:
            break;
        }
        if (stage != Stage::no_answer && !connection.write(HEAD)) return;
        if (stage == Stage::dripping_body) {
          if (!connection.write("USD,")) return;
          count(&Stalls::stalled);
          for (int i = 0; i < 2000 && connection.write("0,"); ++i) {
            if (connection.wait_for_stop(20ms)) return;
          }
          count(&Stalls::hung_up);
          return;
        }
        count(&Stalls::stalled);
        if (connection.wait_for_hangup(60s)) count(&Stalls::hung_up);
      },
      test_net::TestPki::get().localhost(), QUILLMERE_E2E_PORT);

  x_session::XServer& x = start_x();
  std::vector<double> exits;  // seconds from WM_DELETE_WINDOW to the exit status
  int stalled_runs = 0;
  std::vector<int> crashes(std::size(CASES));  // closes that did not exit 0, per stage
  const fs::path hold_mark = work_dir_ / "hold-mark";
  const fs::path go = work_dir_ / "hold-mark.go";
  const auto mark_is = [&](std::string_view expected) {
    return eventually([&] { return read_file(hold_mark) == expected; }, 10s);
  };
  const Clock::time_point began = Clock::now();
  for (const Case& c : CASES) {
    {
      std::lock_guard lock(stalls.mutex);
      stalls.stage = c.stage;
    }
    for (int run = 1; run <= c.runs; ++run) {
      SCOPED_TRACE(std::string(c.name) + ", run " + std::to_string(run));
      fs::remove(hold_mark);
      fs::remove(go);
      if (c.hold_at != nullptr) {
        start(&x, {{"LD_PRELOAD", QUILLMERE_HELD_MOMENTS},
                   {"QUILLMERE_HOLD_AT", c.hold_at},
                   {"QUILLMERE_HOLD_MARK", hold_mark},
                   {"QUILLMERE_HOLD_STEP", QUILLMERE_CURL_LOAD_STEP}});
      } else {
        start(&x);
      }
      std::string mark_at_close;  // what the held moment had marked when the close was sent
      switch (c.stage) {
        case Stage::curl_load:
          window_of(x);
          std::ofstream(go).put('\n');
          ASSERT_TRUE(mark_is("loading\n")) << "libcurl's loading was not held";
          break;
        case Stage::first_frame:
          ASSERT_TRUE(mark_is("window made\n")) << "the new window was not held";
          break;
        case Stage::tls_set_up:
          ASSERT_TRUE(mark_is("held\n")) << "the TLS set-up was not held: " << read_file(hold_mark);
          break;
        case Stage::wake:
          window_of(x);
          count(&Stalls::answers);
          ASSERT_TRUE(mark_is("waking\n")) << "the wake was not held";
          break;
        default:
          ++stalled_runs;
          ASSERT_TRUE(reached(&Stalls::stalled, stalled_runs, 10s))
              << "the download never reached the server";
      }
      window_of(x).send_delete();
      const Clock::time_point sent = Clock::now();
      if (c.hold_at != nullptr) mark_at_close = read_file(hold_mark);
      if (c.stage == Stage::first_frame) std::ofstream(go).put('\n');
      const std::optional<int> status = program_->wait_for_exit(3s);
      ASSERT_TRUE(status) << "still running 3 s after WM_DELETE_WINDOW";
      exits.push_back(std::chrono::duration<double>(Clock::now() - sent).count());
      EXPECT_EQ(*status, 0) << read_file(output(".stderr"));
      if (*status != 0) ++crashes[&c - CASES];
      switch (c.stage) {
        case Stage::curl_load:
          EXPECT_EQ(mark_at_close, "loading\n") << "the close came after the loading";
          break;
        case Stage::first_frame:
          EXPECT_EQ(read_file(hold_mark), "window made\n") << "a frame came before the close";
          break;
        case Stage::tls_set_up:
          EXPECT_EQ(read_file(hold_mark), "held\n") << "the close did not land inside the hold";
          break;
        case Stage::wake:
          EXPECT_EQ(mark_at_close, "waking\n") << "the close came after the wake";
          EXPECT_EQ(read_file(hold_mark), "waking\nwoken\n")
              << "the window system ended under the wake";
          break;
        default:
          ASSERT_TRUE(reached(&Stalls::hung_up, stalled_runs, 5s))
              << "the connection outlived the program";
      }
    }
  }
  const double total = std::chrono::duration<double>(Clock::now() - began).count();
  const double slowest = *std::ranges::max_element(exits);
  const double mean =
      std::accumulate(exits.begin(), exits.end(), 0.0) / static_cast<double>(exits.size());
  const auto seconds = [](double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return std::string(text);
  };
  RecordProperty("runs", static_cast<int>(exits.size()));
  RecordProperty("slowest_exit_s", seconds(slowest));
  RecordProperty("mean_exit_s", seconds(mean));
  RecordProperty("total_s", seconds(total));
  std::printf(
      "%zu closes during downloads in %.1f s: exit after WM_DELETE_WINDOW "
      "slowest %.3f s, mean %.3f s\n",
      exits.size(), total, slowest, mean);
  for (std::size_t i = 0; i < std::size(CASES); ++i) {
    std::printf("  %s: %d of %d closes did not exit 0\n", CASES[i].name, crashes[i], CASES[i].runs);
  }
}

TEST_F(ProgramTest, WithoutADisplayItPrintsOneErrorLine) {
  start(nullptr);
  const std::optional<int> status = program_->wait_for_exit(20s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 1);
  const std::string error = read_file(output(".stderr"));
  EXPECT_TRUE(error.starts_with("Error: ")) << error;
  ASSERT_FALSE(error.empty());
  EXPECT_EQ(error.back(), '\n') << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  EXPECT_EQ(read_file(output(".stdout")), "");
}

// The OpenGL version a driver offers (Mesa's override, in the test's environment only), the
// step of the window shell's chain that must serve it, and the version the driver then grants.
struct GlCase {
  const char* offered;  // none: all that Mesa's software renderer has
  const char* step;
  const char* granted;  // the start of GL_VERSION
};
constexpr GlCase GL_CASES[] = {
    {nullptr, "3.2 core", "4.5"}, {"3.1", "3.0", "3.1"}, {"3.0", "3.0", "3.0"},
    {"2.1", "1.1", "2.1"},        {"1.4", "1.1", "1.4"}, {"1.1", "1.1", "1.1"},
};

TEST_F(ProgramTest, EachOpenGLVersionTakesItsStepAndDraws) {
  x_session::XServer& x = start_x();
  std::optional<x_session::Image> first_drawn;
  for (const GlCase& c : GL_CASES) {
    SCOPED_TRACE(std::string("offered OpenGL ") + (c.offered ? c.offered : "as is"));
    x_session::Process::Options probe_options;
    probe_options.env = x.client_env();
    probe_options.env["MESA_GL_VERSION_OVERRIDE"] =
        c.offered ? std::optional<std::string>(c.offered) : std::nullopt;
    probe_options.stdout_file = output(".probe");
    x_session::Process probe({QUILLMERE_GL_STEP_PROBE}, probe_options);
    EXPECT_EQ(probe.wait_for_exit(20s), 0);
    const std::string report = read_file(output(".probe"));
    EXPECT_TRUE(report.starts_with("step " + std::string(c.step) + "\nversion " + c.granted))
        << report;

    const std::size_t requested = sheet_server_->server().requests().size();
    std::map<std::string, std::string> env;
    if (c.offered) env["MESA_GL_VERSION_OVERRIDE"] = c.offered;
    start(&x, env);
    x_session::Window window = window_of(x);
    ASSERT_TRUE(
        eventually([&] { return sheet_server_->server().requests().size() > requested; }, 10s));
    std::this_thread::sleep_for(600ms);
    const x_session::Image drawn = window.capture();
    drawn.write_png(OUTPUT_DIR / (std::string("gl-") + (c.offered ? c.offered : "as-is") + ".png"));
    expect_card_border(drawn, 1);
    // Every renderer draws the card as the first one did, pixel for pixel.
    const ui::Rect card = first_widget(ui::WidgetKind::group);
    const auto card_of = [&card](const x_session::Image& image) {
      return image.crop(static_cast<int>(card.x), static_cast<int>(card.y),
                        static_cast<int>(card.width), static_cast<int>(card.height));
    };
    if (!first_drawn) first_drawn = drawn;
    EXPECT_TRUE(card_of(drawn) == card_of(*first_drawn))
        << "the card differs from the first case's";
    window.send_delete();
    EXPECT_EQ(program_->wait_for_exit(10s), 0) << read_file(output(".stderr"));
    program_.reset();
  }
}

TEST_F(ProgramTest, WithoutOpenGLItPrintsOneErrorLine) {
  x_session::XServer& x = start_x({.window_manager = false, .glx = false});
  start(&x);
  const std::optional<int> status = program_->wait_for_exit(20s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 1);
  const std::string error = read_file(output(".stderr"));
  EXPECT_TRUE(error.starts_with("Error: creating the window with an OpenGL context failed"))
      << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
}

TEST_F(ProgramTest, AtScaleTwoTheContentAreaIsTwiceAsLarge) {
  x_session::XServer& x = start_x({.dpi = 192});
  start(&x);
  x_session::Window window = window_of(x);
  EXPECT_EQ(window.size(), (x_session::Size{1240, 720}));
  window.request_resize({800, 500});
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(window.size(), (x_session::Size{1240, 720}));
  ASSERT_TRUE(sheet_requested(10s));
  std::this_thread::sleep_for(600ms);
  const x_session::Image loaded = window.capture();
  loaded.write_png(OUTPUT_DIR / "loaded-window-scale-2.png");
  expect_card_border(loaded, 2);
}

// Not in an X server, but part of what the window shows: with a CJK font installed, every
// character of every fixed text can be drawn in both families and in bold.
TEST(InstalledFonts, EveryFixedTextHasItsGlyphs) {
  ASSERT_TRUE(find_cjk_font_file().has_value()) << "no CJK font found; install fonts-noto-cjk";
  ui::LabelStyle plain, bold, mono;
  bold.strong = true;
  mono.monospace = true;
  ui::Headless headless;
  headless.frame([](ui::Context& ctx) { install_cjk_fonts(ctx); });
  headless.frame([&](ui::Context& ctx) {
    for (std::string_view text : fixed_texts()) {
      for (const ui::LabelStyle* style : {&plain, &bold, &mono}) ctx.label(text, *style);
    }
  });
  headless.frame([](ui::Context&) {});
  for (std::string_view text : fixed_texts()) {
    for (const ui::LabelStyle* style : {&plain, &bold, &mono}) {
      const std::u32string missing = headless.toolkit().missing_glyphs(text, *style);
      EXPECT_TRUE(missing.empty()) << "'" << text << "' lacks " << missing.size() << " glyphs"
                                   << (style == &mono   ? " in monospace"
                                       : style == &bold ? " in bold"
                                                        : "");
    }
  }
}

}  // namespace
