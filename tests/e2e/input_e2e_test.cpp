// Input that reaches the real program through an X server and a window manager: every click
// and key lands where and in the order the user gave it, however the events fall into frames.
// Which amount each row holds is read back through its copy button.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "loaded_layout.h"
#include "rates/currencies.h"
#include "rates/sheet_parser.h"
#include "support/bank_sheet.h"
#include "support/tls_server.h"
#include "ui/headless.h"
#include "view/amount_format.h"
#include "view/copy_button.h"
#include "x_session.h"

// Last: its macros (None, Bool, ...) would clash with the names above.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using x_session::eventually;

const auto QUOTES = bank_sheet::quotes_selling("USD", "31.50000");

// The `index`-th widget of `kind` (with `text`, when given) in the loaded window, counted from
// the top: row 0 is USD, row 2 is EUR.
ui::Rect widget(ui::WidgetKind kind, int index, std::optional<std::string_view> text = {}) {
  for (const ui::WidgetRecord& record : e2e::loaded_layout(QUOTES)) {
    if (record.kind == kind && (!text || record.text == *text) && index-- == 0) return record.rect;
  }
  return {};
}

// What the copy button of row `row` puts on the clipboard for `amount`.
std::string copied_for(int row, double amount) {
  return view::fixed_point_text(
      view::round_to_cents(amount *
                           rates::parse_rate_sheet(bank_sheet::sheet_of(QUOTES))[row].rate),
      2);
}

class InputTest : public ::testing::Test {
 protected:
  static constexpr int USD = 0, EUR = 2;

  void SetUp() override {
    fs::create_directories(fs::path(QUILLMERE_E2E_CA_FILE).parent_path());
    test_net::TestPki::get().write_ca_file(QUILLMERE_E2E_CA_FILE);
    server_.emplace(test_net::TestPki::get().localhost(), QUILLMERE_E2E_PORT);
    server_->handle([sheet = bank_sheet::sheet_of(QUOTES)](const httplib::Request&,
                                                           httplib::Response& response) {
      response.set_content(sheet, "text/csv; charset=utf-8");
    });
    work_dir_ = fs::temp_directory_path() / ("quillmere_input_e2e_" + std::to_string(getpid()));
    fs::create_directories(work_dir_);
    x_.emplace();
    x_session::Process::Options options;
    options.env = x_->client_env();
    options.cwd = work_dir_;
    program_.emplace(std::vector<std::string>{QUILLMERE_E2E_PROGRAM}, options);
    std::optional<x_session::Window> window =
        x_session::find_window(x_->display(), program_->pid(), 20s);
    ASSERT_TRUE(window) << "the program's window did not appear";
    wid_ = std::to_string(window->id());
    // The copy buttons are enabled once the rates are in.
    ASSERT_TRUE(eventually([&] { return copy(USD) == copied_for(USD, 100); }, 15s))
        << "the rates never arrived";
  }

  void TearDown() override {
    program_.reset();  // before its X server
    x_.reset();
    server_.reset();
    fs::remove_all(work_dir_);
  }

  // Runs xdotool with `args` in one invocation, so its events follow each other at once.
  bool xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return x_session::run_capture(args, x_->display_name()).has_value();
  }

  // The arguments that move the pointer onto the middle of `rect` and click.
  std::vector<std::string> click(ui::Rect rect) const {
    return {"mousemove",
            "--window",
            wid_,
            std::to_string(static_cast<int>(rect.centre().x)),
            std::to_string(static_cast<int>(rect.centre().y)),
            "click",
            "1"};
  }

  static ui::Rect field(int row) { return widget(ui::WidgetKind::text_field, row); }

  // Presses row `row`'s copy button and returns what the clipboard then holds.
  std::string copy(int row) {
    const std::string before = clipboard();
    if (!xdotool(click(widget(ui::WidgetKind::button, row, view::COPY_LABEL)))) return {};
    std::string now;
    eventually(
        [&] {
          now = clipboard();
          return now != before;
        },
        5s);
    return now;
  }

  std::string clipboard() {
    return x_session::run_capture({"xclip", "-o", "-selection", "clipboard"}, x_->display_name(),
                                  2s)
        .value_or("");
  }

  // Whether the server has the primary button down (a grab may hold a click's release back).
  bool button_down() const {
    ::Window root = 0, child = 0;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned int state = 0;
    XQueryPointer(x_->display(), DefaultRootWindow(x_->display()), &root, &child, &root_x, &root_y,
                  &x, &y, &state);
    return (state & Button1Mask) != 0;
  }

  bool run(const std::vector<std::string>& argv) {
    return x_session::run_capture(argv, x_->display_name()).has_value();
  }

  std::optional<test_net::HttpsServer> server_;
  std::optional<x_session::XServer> x_;
  std::optional<x_session::Process> program_;
  fs::path work_dir_;
  std::string wid_;
};

// A keyboard-mapping change (as a layout switch or an input method makes) between two edits
// must not cost the click that follows it.
TEST_F(InputTest, AClickRightAfterAKeyboardMappingChangeMovesTheTyping) {
  std::vector<std::string> first = click(field(USD));
  first.insert(first.end(), {"key", "ctrl+a", "type", "1"});
  ASSERT_TRUE(xdotool(first));
  // Three changes, as switching layouts back and forth makes: the window manager rebinds its
  // keys after each, which widens the moment in which it holds clicks back.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(run({"xmodmap", "-e", "keycode 255 = ntilde"}));
    ASSERT_TRUE(run({"xmodmap", "-e", "keycode 255 ="}));
  }
  ASSERT_TRUE(xdotool(click(field(EUR))));
  // The window manager, still busy with the new mapping, holds the click back: the server
  // reports the button down although xdotool released it. The keys go out meanwhile.
  const bool held = button_down();
  ASSERT_TRUE(xdotool({"key", "ctrl+a", "type", "333"}));
  ASSERT_TRUE(held) << "the click was not held back; this run does not show the fault";

  EXPECT_EQ(copy(USD), copied_for(USD, 1));
  EXPECT_EQ(copy(EUR), copied_for(EUR, 333));
}

// A window manager that stalls for seconds (a loaded machine) holds the click back as long: the
// keys typed meanwhile still wait for it instead of going into the field active before.
TEST_F(InputTest, AClickHeldBackForSecondsStillGoesBeforeTheTyping) {
  std::vector<std::string> first = click(field(USD));
  first.insert(first.end(), {"key", "ctrl+a", "type", "1"});
  ASSERT_TRUE(xdotool(first));
  // That click has passed the window manager before it stalls.
  ASSERT_TRUE(eventually([&] { return !button_down(); }, 5s));

  ASSERT_TRUE(x_->pause_window_manager(true));
  const bool clicked = xdotool(click(field(EUR)));
  const bool held = button_down();
  const bool typed = xdotool({"key", "ctrl+a", "type", "333"});
  std::this_thread::sleep_for(2500ms);
  ASSERT_TRUE(x_->pause_window_manager(false));
  ASSERT_TRUE(clicked && typed);
  ASSERT_TRUE(held) << "the stalled window manager did not hold the click back";

  EXPECT_EQ(copy(USD), copied_for(USD, 1));
  EXPECT_EQ(copy(EUR), copied_for(EUR, 333));
}

// A click, Ctrl+A and the typing sent in one burst mostly fall into one frame: they still
// apply in their order, so the typing replaces the clicked field's amount.
TEST_F(InputTest, ClickSelectAllAndTypingInOneBurstReplaceTheAmount) {
  for (const int row : {EUR, USD}) {
    std::vector<std::string> burst = click(field(row));
    burst.insert(burst.end(), {"key", "--delay", "0", "ctrl+a", "type", "--delay", "0", "42"});
    ASSERT_TRUE(xdotool(burst));
    EXPECT_EQ(copy(row), copied_for(row, 42)) << "row " << row;
  }
}

// Ten seconds after the last input the caret stops blinking and stays shown, so the window
// draws nothing more; input starts the blink again.
TEST_F(InputTest, AFieldLeftAloneStopsBlinkingWithItsCaretShown) {
  const ui::Rect rect = field(USD);
  std::vector<std::string> into_field = click(rect);
  into_field.insert(into_field.end(), {"mousemove", "--window", wid_, "610", "350"});
  ASSERT_TRUE(xdotool(into_field));
  const auto last_input = std::chrono::steady_clock::now();
  std::optional<x_session::Window> window =
      x_session::find_window(x_->display(), program_->pid(), 2s);
  ASSERT_TRUE(window);
  const auto look = [&] {
    return window->capture().crop(static_cast<int>(rect.x), static_cast<int>(rect.y),
                                  static_cast<int>(rect.width), static_cast<int>(rect.height));
  };
  const auto dark_pixels = [](const x_session::Image& image) {
    return std::ranges::count_if(image.rgb, [](std::uint8_t v) { return v < 64; });
  };
  // Blinking: two looks, the caret's the darker.
  std::vector<x_session::Image> looks;
  for (int i = 0; i < 40; ++i) {
    x_session::Image now = look();
    if (std::ranges::find(looks, now) == looks.end()) looks.push_back(std::move(now));
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(looks.size(), 2u) << "the caret did not blink";
  const x_session::Image& shown =
      dark_pixels(looks[0]) > dark_pixels(looks[1]) ? looks[0] : looks[1];

  std::this_thread::sleep_until(last_input + 10.5s);
  int changes = 0;
  x_session::Image steady = look();
  for (int i = 0; i < 30; ++i) {
    std::this_thread::sleep_for(50ms);
    if (look() != steady) ++changes;
  }
  EXPECT_EQ(changes, 0) << "still blinking 10 s after the last input";
  EXPECT_TRUE(steady == shown) << "the caret is not shown after the blink ended";

  ASSERT_TRUE(xdotool({"mousemove", "--window", wid_, "600", "340"}));
  EXPECT_TRUE(eventually([&] { return look() != steady; }, 2s)) << "input did not restart it";
}

}  // namespace
