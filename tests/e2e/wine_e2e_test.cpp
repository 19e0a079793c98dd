// The Windows program under Wine in a real X server: its window, the rates it downloads over
// HTTPS from a loopback server, its clipboard output and its exit status on a close. The
// executable and the Wine prefix come from the environment (scripts/test windows sets them):
// QUILLMERE_WINE_PROGRAM names a quillmere_e2e.exe built to fetch from localhost on
// QUILLMERE_WINE_E2E_PORT, and WINEPREFIX a throwaway prefix with a CJK font in place.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/rate_app.h"
#include "loaded_layout.h"
#include "rates/currencies.h"
#include "support/bank_sheet.h"
#include "support/tls_server.h"
#include "ui/headless.h"
#include "view/copy_button.h"
#include "view/palette.h"
#include "view/status_bar.h"
#include "x_session.h"

using namespace rates;
using namespace app;
using namespace view;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using x_session::eventually;

const std::string TITLE = QUILLMERE_TITLE;  // the build's, which e2e_test holds as written
const fs::path OUTPUT_DIR = QUILLMERE_E2E_OUTPUT;

// The bank's quotes with USD selling at 31.695 and the other currencies as the bank quotes them.
const auto QUOTES_WITH_USD_AT_31_695 = bank_sheet::quotes_selling("USD", "31.69500");

// The first widget of `kind` (with `text`, when given) of the loaded window: the USD row's.
ui::Rect usd_widget(ui::WidgetKind kind, std::optional<std::string_view> text = std::nullopt) {
  return e2e::first_widget(QUOTES_WITH_USD_AT_31_695, kind, text);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Ends every process of the prefix: Wine's desktop process, which serves the X clipboard, is
// bound to the display it was started on.
void stop_wine_server() {
  x_session::Process stop({"wineserver", "-k"}, {});
  stop.wait_for_exit(10s);
}

// Runs a Wine command to its end in the prefix, with no display.
bool run_wine(const std::vector<std::string>& argv) {
  x_session::Process::Options options;
  options.env = {{"DISPLAY", std::nullopt}, {"WINEDEBUG", "-all"}};
  x_session::Process process(argv, options);
  const std::optional<int> status = process.wait_for_exit(60s);
  return status == 0;
}

// The display scale of Windows' settings, in dots per inch (96 is 100 %).
bool set_display_dpi(int dpi) {
  return run_wine({"wine", "reg", "add", R"(HKCU\Control Panel\Desktop)", "/v", "LogPixels", "/t",
                   "REG_DWORD", "/d", std::to_string(dpi), "/f"}) &&
         run_wine({"wineserver", "-w"});
}

TEST(WineProgram, ShowsTheRatesCopiesAndExitsOnClose) {
  const char* program = std::getenv("QUILLMERE_WINE_PROGRAM");
  ASSERT_NE(program, nullptr) << "QUILLMERE_WINE_PROGRAM is not set";
  ASSERT_NE(std::getenv("WINEPREFIX"), nullptr) << "WINEPREFIX is not set";
  const char* port_text = std::getenv("QUILLMERE_WINE_E2E_PORT");
  const int port = port_text == nullptr ? 0 : std::atoi(port_text);
  ASSERT_GT(port, 0) << "QUILLMERE_WINE_E2E_PORT is not set";
  const ui::Rect button = usd_widget(ui::WidgetKind::button, COPY_LABEL);
  const ui::Rect field = usd_widget(ui::WidgetKind::text_field);
  ASSERT_GT(button.width, 0) << "no copy button in the headless layout";
  ASSERT_GT(field.width, 0) << "no amount field in the headless layout";

  // Wine's Schannel accepts any certificate, so the test authority need not be installed in
  // the prefix; the program still asks for peer and host verification.
  test_net::HttpsServer server(test_net::TestPki::get().localhost(), port);
  server.handle([sheet = bank_sheet::sheet_of(QUOTES_WITH_USD_AT_31_695)](
                    const httplib::Request&, httplib::Response& response) {
    response.set_content(sheet, "text/csv; charset=utf-8");
  });

  fs::create_directories(OUTPUT_DIR);
  const fs::path work_dir =
      fs::temp_directory_path() / ("quillmere_wine_" + std::to_string(getpid()));
  fs::create_directories(work_dir);
  stop_wine_server();
  x_session::XServer x;
  x_session::Process::Options options;
  options.env = x.client_env();
  options.env["WINEDEBUG"] = "-all";
  options.cwd = work_dir;
  options.stdout_file = OUTPUT_DIR / "wine-program.stdout";
  options.stderr_file = OUTPUT_DIR / "wine-program.stderr";
  std::optional<x_session::Process> wine;
  wine.emplace(std::vector<std::string>{"wine", program}, options);

  // Wine's first start in a fresh prefix takes a while.
  std::optional<x_session::Window> window = x_session::find_window(x.display(), wine->pid(), 60s);
  ASSERT_TRUE(window) << "the program's window did not appear";
  EXPECT_EQ(window->title(), TITLE);
  EXPECT_EQ(window->size(), (x_session::Size{620, 360}));

  const std::string& display = x.display_name();
  const std::string wid = std::to_string(window->id());
  const std::string cx = std::to_string(static_cast<int>(button.centre().x));
  const std::string cy = std::to_string(static_cast<int>(button.centre().y));
  const auto xdotool = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return x_session::run_capture(args, display).has_value();
  };
  const auto clipboard_is = [&](std::string_view expected) {
    return eventually(
        [&] {
          return x_session::run_capture({"xclip", "-o", "-selection", "clipboard"}, display, 2s) ==
                 expected;
        },
        1s);
  };
  const auto copied = [&](std::string_view expected) {
    return xdotool({"mousemove", "--window", wid, cx, cy, "click", "1"}) && clipboard_is(expected);
  };
  // The button is disabled until the rates arrive: the amount on the clipboard shows that the
  // sheet was downloaded, parsed and converted.
  EXPECT_TRUE(eventually([&] { return copied("3169.50"); }, 30s))
      << "the USD copy button never put 3169.50 on the clipboard";
  EXPECT_FALSE(server.requests().empty());
  window->capture().write_png(OUTPUT_DIR / "wine-loaded-window.png");

  // Typed keys reach the amount field: select its text, type another amount, copy again.
  ASSERT_TRUE(
      xdotool({"mousemove", "--window", wid, std::to_string(static_cast<int>(field.centre().x)),
               std::to_string(static_cast<int>(field.centre().y)), "click", "1"}));
  ASSERT_TRUE(xdotool({"key", "--delay", "50", "ctrl+a"}));
  ASSERT_TRUE(xdotool({"type", "--delay", "50", "200"}));
  EXPECT_TRUE(eventually([&] { return copied("6339.00"); }, 5s))
      << "the typed amount 200 was not converted to 6339.00";

  window->send_delete();
  const std::optional<int> status = wine->wait_for_exit(10s);
  ASSERT_TRUE(status) << "still running after WM_DELETE_WINDOW";
  EXPECT_EQ(*status, 0) << read_file(OUTPUT_DIR / "wine-program.stderr");
  wine.reset();
  stop_wine_server();
  fs::remove_all(work_dir);
}

const char* wine_program() {
  const char* program = std::getenv("QUILLMERE_WINE_PROGRAM");
  return program != nullptr ? program : "";
}

// A Windows test tool built beside the program.
std::string wine_tool(const char* name) {
  return (fs::path(wine_program()).parent_path() / name).string();
}

std::string without_carriage_returns(std::string text) {
  std::erase(text, '\r');
  return text;
}

ui::Color pixel(const x_session::Image& image, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 3;
  return {image.rgb.at(at), image.rgb.at(at + 1), image.rgb.at(at + 2)};
}

// Under Wine the host's Mesa serves the program's WGL contexts, so its version override in the
// test's environment limits what the Windows program is granted: each step of the chain, and
// the window drawn with it.
TEST(WineProgram, EachOpenGLVersionTakesItsStepAndDraws) {
  ASSERT_NE(std::getenv("QUILLMERE_WINE_PROGRAM"), nullptr) << "QUILLMERE_WINE_PROGRAM is not set";
  struct GlCase {
    const char* offered;  // none: all that Mesa's software renderer has
    const char* step;
  };
  constexpr GlCase CASES[] = {
      {nullptr, "3.2 core"}, {"3.1", "3.0"}, {"2.1", "1.1"}, {"1.1", "1.1"}};
  fs::create_directories(OUTPUT_DIR);
  stop_wine_server();
  x_session::XServer x;
  const ui::Rect card = usd_widget(ui::WidgetKind::group);
  ASSERT_GT(card.width, 0) << "no card in the headless layout";
  for (const GlCase& c : CASES) {
    const std::string name = c.offered ? c.offered : "as-is";
    SCOPED_TRACE("offered OpenGL " + name);
    x_session::Process::Options options;
    options.env = x.client_env();
    options.env["WINEDEBUG"] = "-all";
    options.env["MESA_GL_VERSION_OVERRIDE"] =
        c.offered ? std::optional<std::string>(c.offered) : std::nullopt;
    options.stdout_file = OUTPUT_DIR / ("wine-gl-probe-" + name + ".txt");
    {
      x_session::Process probe({"wine", wine_tool("gl_step_probe.exe")}, options);
      EXPECT_EQ(probe.wait_for_exit(60s), 0);
    }
    EXPECT_TRUE(without_carriage_returns(read_file(options.stdout_file))
                    .starts_with("step " + std::string(c.step) + "\n"))
        << read_file(options.stdout_file);

    options.stdout_file.clear();
    x_session::Process wine({"wine", wine_program()}, options);
    std::optional<x_session::Window> window = x_session::find_window(x.display(), wine.pid(), 60s);
    ASSERT_TRUE(window) << "the program's window did not appear";
    std::this_thread::sleep_for(1s);
    const x_session::Image drawn = window->capture();
    drawn.write_png(OUTPUT_DIR / ("wine-gl-" + name + ".png"));
    // The page around the card, the card's border and its fill.
    const int left = static_cast<int>(card.x), middle_y = static_cast<int>(card.centre().y);
    EXPECT_EQ(pixel(drawn, left - 1, middle_y), view::PAGE_FILL);
    EXPECT_EQ(pixel(drawn, left, middle_y), view::CARD_STROKE);
    EXPECT_EQ(pixel(drawn, left + 1, middle_y), view::CARD_FILL);
    window->send_delete();
    EXPECT_EQ(wine.wait_for_exit(10s), 0);
  }
  stop_wine_server();
}

// Without OpenGL at all (an X server without GLX) the window cannot open. Started as the
// desktop starts it (no console, no standard handles), the program says why in a message box
// and ends with status 1 once the box is dismissed; with a standard error to write to, it
// writes the line there and shows no box (it ends at once).
TEST(WineProgram, WithoutOpenGLItSaysWhyInAMessageBoxOrOnStandardError) {
  ASSERT_NE(std::getenv("QUILLMERE_WINE_PROGRAM"), nullptr) << "QUILLMERE_WINE_PROGRAM is not set";
  const std::string expected = "Error: creating the window with an OpenGL context failed";
  fs::create_directories(OUTPUT_DIR);
  stop_wine_server();
  x_session::XServer x({.window_manager = false, .glx = false});
  x_session::Process::Options options;
  options.env = x.client_env();
  options.env["WINEDEBUG"] = "-all";
  {
    options.stdout_file = OUTPUT_DIR / "wine-desktop-start.txt";
    x_session::Process start({"wine", wine_tool("desktop_start.exe"), wine_program()}, options);
    EXPECT_EQ(start.wait_for_exit(60s), 0) << "no message box appeared";
    const std::string seen = without_carriage_returns(read_file(options.stdout_file));
    EXPECT_TRUE(seen.starts_with("title " + TITLE + "\ntext " + expected)) << seen;
    EXPECT_TRUE(seen.ends_with("\nexit 1\n")) << seen;
    options.stdout_file.clear();
  }
  {
    options.stderr_file = OUTPUT_DIR / "wine-without-opengl.stderr";
    x_session::Process wine({"wine", wine_program()}, options);
    EXPECT_EQ(wine.wait_for_exit(30s), 1) << "still running: a message box instead of the line?";
    const std::string error = without_carriage_returns(read_file(options.stderr_file));
    EXPECT_TRUE(error.starts_with(expected)) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  }
  stop_wine_server();
}

// The input method hook's suite (tests/windows/ime_position_test.cpp) needs a display.
TEST(WineInputMethod, OpensAtTheFieldBeingEdited) {
  ASSERT_NE(std::getenv("QUILLMERE_WINE_PROGRAM"), nullptr) << "QUILLMERE_WINE_PROGRAM is not set";
  fs::create_directories(OUTPUT_DIR);
  x_session::XServer x({.window_manager = false});
  x_session::Process::Options options;
  options.env = x.client_env();
  options.env["WINEDEBUG"] = "-all";
  options.stdout_file = OUTPUT_DIR / "wine-ime-position-test.txt";
  x_session::Process suite({"wine", wine_tool("ime_position_test.exe")}, options);
  EXPECT_EQ(suite.wait_for_exit(60s), 0) << read_file(options.stdout_file);
}

// One object as the MSAA client in another process read it (tests/windows/msaa_client.cpp).
struct MsaaObject {
  long child = -1;  // 0: the window's client area itself
  long role = 0, state = 0;
  ui::Rect screen{};
  std::string name, value, description;
};

// MSAA's roles and state bits (oleacc.h), as the client prints them.
constexpr long ROLE_CLIENT = 0x0a, ROLE_STATUSBAR = 0x17, ROLE_STATICTEXT = 0x29, ROLE_TEXT = 0x2a,
               ROLE_PUSHBUTTON = 0x2b;
constexpr long STATE_UNAVAILABLE = 0x1, STATE_FOCUSED = 0x4, STATE_READONLY = 0x40,
               STATE_FOCUSABLE = 0x100000;
constexpr const char* EVENT_FOCUS = "0x8005";
constexpr const char* EVENT_NAMECHANGE = "0x800c";
constexpr const char* EVENT_LIVEREGIONCHANGED = "0x8019";

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

// The client's `msaa_client ARGS...` run to its end; its output, or nullopt when it failed.
std::optional<std::string> msaa_client(std::vector<std::string> args, const std::string& display) {
  args.insert(args.begin(), {"wine", wine_tool("msaa_client.exe")});
  std::optional<std::string> out = x_session::run_capture(args, display, 30s);
  if (out) *out = without_carriage_returns(*out);
  return out;
}

// The window's client area and its children, in the order the client enumerated them.
std::vector<MsaaObject> msaa_tree(const std::string& display) {
  std::vector<MsaaObject> objects;
  const std::optional<std::string> out = msaa_client({"tree"}, display);
  if (!out) return objects;
  for (const std::string& line : split(*out, '\n')) {
    std::vector<std::string> f = split(line, '\t');
    f.resize(7);
    MsaaObject o;
    o.child = std::atol(f[0].c_str());
    o.role = std::atol(f[1].c_str());
    o.state = std::atol(f[2].c_str());
    std::istringstream(f[3]) >> o.screen.x >> o.screen.y >> o.screen.width >> o.screen.height;
    o.name = f[4];
    o.value = f[5];
    o.description = f[6];
    objects.push_back(o);
  }
  return objects;
}

const MsaaObject* named(const std::vector<MsaaObject>& tree, long role, std::string_view name) {
  for (const MsaaObject& o : tree)
    if (o.role == role && o.name == name) return &o;
  return nullptr;
}

// One element as the UI Automation client in another process read it
// (tests/windows/uia_client.cpp): the window first, then its children in navigation order.
struct UiaElement {
  long control = 0;
  std::string name;
  bool enabled = false, focused = false;
};

// UI Automation's control types, as the client prints them.
constexpr long UIA_BUTTON = 50000, UIA_EDIT = 50004, UIA_STATUS_BAR = 50017, UIA_TEXT = 50020,
               UIA_WINDOW = 50032;

std::vector<UiaElement> uia_tree(const std::string& display) {
  std::vector<UiaElement> elements;
  std::optional<std::string> out =
      x_session::run_capture({"wine", wine_tool("uia_client.exe"), "tree"}, display, 30s);
  if (!out) return elements;
  for (const std::string& line : split(without_carriage_returns(*out), '\n')) {
    std::vector<std::string> f = split(line, '\t');
    f.resize(4);
    elements.push_back({std::atol(f[0].c_str()), f[1], f[2] == "1", f[3] == "1"});
  }
  return elements;
}

const UiaElement* uia_named(const std::vector<UiaElement>& tree, long control,
                            std::string_view name) {
  for (const UiaElement& e : tree)
    if (e.control == control && e.name == name) return &e;
  return nullptr;
}

// A screen reader's view through MSAA, read by a client in another process: the tree of the
// loaded window (roles, names, values, states, where each is drawn), a copy pressed through
// the default action with its text on the clipboard and the button's new name, an amount set
// through the field's value, the focus asked for, and the events of a refresh and a focus
// change. Through UI Automation, what Wine 8's client serves: the window's element and its
// children walked by navigation (control types, names, enabled), before and after an amount is
// set; Wine has no pattern calls, values or extents (see the README).
TEST(WineAccessibility, AClientReadsTheTreePressesCopyAndSetsAnAmountThroughMsaa) {
  const char* program = std::getenv("QUILLMERE_WINE_PROGRAM");
  ASSERT_NE(program, nullptr) << "QUILLMERE_WINE_PROGRAM is not set";
  const char* port_text = std::getenv("QUILLMERE_WINE_E2E_PORT");
  const int port = port_text == nullptr ? 0 : std::atoi(port_text);
  ASSERT_GT(port, 0) << "QUILLMERE_WINE_E2E_PORT is not set";
  const ui::Rect button = usd_widget(ui::WidgetKind::button, COPY_LABEL);
  ASSERT_GT(button.width, 0) << "no copy button in the headless layout";

  test_net::HttpsServer server(test_net::TestPki::get().localhost(), port);
  server.handle([sheet = bank_sheet::sheet_of(QUOTES_WITH_USD_AT_31_695)](
                    const httplib::Request&, httplib::Response& response) {
    response.set_content(sheet, "text/csv; charset=utf-8");
  });
  fs::create_directories(OUTPUT_DIR);
  stop_wine_server();
  x_session::XServer x;
  const std::string& display = x.display_name();
  x_session::Process::Options options;
  options.env = x.client_env();
  options.env["WINEDEBUG"] = "-all";
  options.stderr_file = OUTPUT_DIR / "wine-accessibility-program.stderr";
  x_session::Process wine({"wine", program}, options);
  std::optional<x_session::Window> window = x_session::find_window(x.display(), wine.pid(), 60s);
  ASSERT_TRUE(window) << "the program's window did not appear";

  std::vector<MsaaObject> tree;
  const auto loaded = [&] {
    tree = msaa_tree(display);
    return named(tree, ROLE_STATICTEXT, "NT$ 3,169.50") != nullptr;
  };
  ASSERT_TRUE(eventually(loaded, 30s)) << "no result NT$ 3,169.50 read through MSAA";
  ASSERT_FALSE(tree.empty());
  const MsaaObject frame = tree.front();
  EXPECT_EQ(frame.child, 0);
  EXPECT_EQ(frame.role, ROLE_CLIENT);
  EXPECT_EQ(frame.name, TITLE);
  EXPECT_EQ(frame.screen.width, 620);
  EXPECT_EQ(frame.screen.height, 360);

  struct Expected {
    long role;
    const char* name;
    const char* value;
    long state_set, state_clear;
  };
  const Expected expected[] = {
      {ROLE_TEXT, "美元 USD 金額", "100", STATE_FOCUSABLE, STATE_READONLY | STATE_UNAVAILABLE},
      {ROLE_TEXT, "日幣 JPY 金額", "100", STATE_FOCUSABLE, STATE_READONLY},
      {ROLE_STATICTEXT, "NT$ 3,169.50", "", STATE_READONLY, STATE_FOCUSABLE},
      {ROLE_PUSHBUTTON, "複製 美元 USD 結果", "", STATE_FOCUSABLE, STATE_UNAVAILABLE},
      {ROLE_PUSHBUTTON, "複製 歐元 EUR 結果", "", STATE_FOCUSABLE, STATE_UNAVAILABLE},
      {ROLE_PUSHBUTTON, "重新整理", "", STATE_FOCUSABLE, STATE_UNAVAILABLE},
  };
  for (const Expected& e : expected) {
    const MsaaObject* o = named(tree, e.role, e.name);
    ASSERT_NE(o, nullptr) << e.name;
    EXPECT_EQ(o->value, e.value) << e.name;
    EXPECT_EQ(o->state & e.state_set, e.state_set) << e.name;
    EXPECT_EQ(o->state & e.state_clear, 0) << e.name;
  }
  const auto status = std::find_if(tree.begin(), tree.end(),
                                   [](const MsaaObject& o) { return o.role == ROLE_STATUSBAR; });
  ASSERT_NE(status, tree.end()) << "no status bar";
  EXPECT_TRUE(status->name.starts_with(UPDATED_PREFIX)) << status->name;

  // The same window through UI Automation.
  std::vector<UiaElement> uia = uia_tree(display);
  ASSERT_FALSE(uia.empty()) << "no element for the window through UI Automation";
  EXPECT_EQ(uia.front().control, UIA_WINDOW);
  EXPECT_EQ(uia.front().name, TITLE);
  struct ExpectedElement {
    long control;
    const char* name;
  };
  const ExpectedElement expected_elements[] = {
      {UIA_EDIT, "美元 USD 金額"},        {UIA_EDIT, "日幣 JPY 金額"},
      {UIA_TEXT, "NT$ 3,169.50"},         {UIA_BUTTON, "複製 美元 USD 結果"},
      {UIA_BUTTON, "複製 歐元 EUR 結果"}, {UIA_BUTTON, "重新整理"},
  };
  for (const ExpectedElement& e : expected_elements) {
    const UiaElement* found = uia_named(uia, e.control, e.name);
    ASSERT_NE(found, nullptr) << e.name << " through UI Automation";
    EXPECT_TRUE(found->enabled) << e.name;
  }
  const auto uia_status = std::find_if(
      uia.begin(), uia.end(), [](const UiaElement& e) { return e.control == UIA_STATUS_BAR; });
  ASSERT_NE(uia_status, uia.end()) << "no status bar through UI Automation";
  EXPECT_TRUE(uia_status->name.starts_with(UPDATED_PREFIX)) << uia_status->name;
  EXPECT_EQ(uia.size(), tree.size()) << "UI Automation and MSAA show other children";

  // Where the copy button is drawn: its place in the layout, from the client area's corner.
  const MsaaObject* copy = named(tree, ROLE_PUSHBUTTON, "複製 美元 USD 結果");
  ASSERT_NE(copy, nullptr);
  EXPECT_NEAR(copy->screen.x - frame.screen.x, button.x, 1);
  EXPECT_NEAR(copy->screen.y - frame.screen.y, button.y, 1);
  EXPECT_NEAR(copy->screen.width, button.width, 1);
  EXPECT_NEAR(copy->screen.height, button.height, 1);

  // The events a screen reader hears while the copy button is focused and refresh is pressed.
  const fs::path events_file = OUTPUT_DIR / "wine-msaa-events.txt";
  x_session::Process::Options listen;
  listen.env = {{"DISPLAY", display}};
  listen.stdout_file = events_file;
  x_session::Process listener({"wine", wine_tool("msaa_client.exe"), "events", "10"}, listen);
  ASSERT_TRUE(eventually(
      [&] { return read_file(events_file).find("listening") != std::string::npos; }, 30s));

  const std::string copy_child = std::to_string(copy->child);
  ASSERT_TRUE(msaa_client({"focus", copy_child}, display)) << "focus was refused";
  // The button says it copied for a moment only: its name is read by the pressing client.
  const std::optional<std::string> renamed = msaa_client({"press", copy_child, "5"}, display);
  ASSERT_TRUE(renamed) << "the press was refused";
  EXPECT_EQ(*renamed, "已複製 美元 USD 結果\n")
      << "the pressed button's name does not say it copied";
  EXPECT_TRUE(eventually(
      [&] {
        return x_session::run_capture({"xclip", "-o", "-selection", "clipboard"}, display, 2s) ==
               "3169.50";
      },
      10s))
      << "the copy pressed through MSAA put no 3169.50 on the clipboard";

  const MsaaObject* field = named(tree, ROLE_TEXT, "美元 USD 金額");
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(msaa_client({"set", std::to_string(field->child), "200"}, display));
  EXPECT_TRUE(eventually(
      [&] {
        tree = msaa_tree(display);
        const MsaaObject* f = named(tree, ROLE_TEXT, "美元 USD 金額");
        return f != nullptr && f->value == "200" &&
               named(tree, ROLE_STATICTEXT, "NT$ 6,339.00") != nullptr;
      },
      10s))
      << "the amount set through MSAA was not converted to NT$ 6,339.00";
  const MsaaObject* refresh = named(tree, ROLE_PUSHBUTTON, "重新整理");
  ASSERT_NE(refresh, nullptr);
  const std::size_t requests = server.requests().size();
  ASSERT_TRUE(msaa_client({"press", std::to_string(refresh->child)}, display));
  EXPECT_TRUE(eventually([&] { return server.requests().size() > requests; }, 10s))
      << "refresh pressed through MSAA started no download";

  EXPECT_EQ(listener.wait_for_exit(30s), 0);
  // The amount set above, as UI Automation reads it (after the events, which its slower client
  // would otherwise outlast).
  EXPECT_NE(uia_named(uia_tree(display), UIA_TEXT, "NT$ 6,339.00"), nullptr)
      << "UI Automation does not show the new result";
  const std::string events = without_carriage_returns(read_file(events_file));
  const std::string status_child = std::to_string(status->child);
  EXPECT_NE(events.find(std::string(EVENT_FOCUS) + "\t" + copy_child), std::string::npos) << events;
  EXPECT_NE(events.find(std::string(EVENT_NAMECHANGE) + "\t" + copy_child), std::string::npos)
      << events;
  EXPECT_NE(events.find(std::string(EVENT_LIVEREGIONCHANGED) + "\t" + status_child),
            std::string::npos)
      << events;

  window->send_delete();
  EXPECT_EQ(wine.wait_for_exit(10s), 0);
  stop_wine_server();
}

// At 200 % the content area is twice as large in pixels, as the layout is in points, and so
// is where a screen reader is told each widget stands.
TEST(WineProgram, AtScaleTwoTheContentAreaIsTwiceAsLarge) {
  const char* program = std::getenv("QUILLMERE_WINE_PROGRAM");
  ASSERT_NE(program, nullptr) << "QUILLMERE_WINE_PROGRAM is not set";
  stop_wine_server();
  ASSERT_TRUE(set_display_dpi(192));
  {
    x_session::XServer x;
    x_session::Process::Options options;
    options.env = x.client_env();
    options.env["WINEDEBUG"] = "-all";
    x_session::Process wine({"wine", program}, options);
    std::optional<x_session::Window> window = x_session::find_window(x.display(), wine.pid(), 60s);
    ASSERT_TRUE(window) << "the program's window did not appear";
    EXPECT_EQ(window->size(), (x_session::Size{1240, 720}));
    std::this_thread::sleep_for(1s);
    window->capture().write_png(OUTPUT_DIR / "wine-window-scale-2.png");
    const ui::Rect field = usd_widget(ui::WidgetKind::text_field);
    const std::vector<MsaaObject> tree = msaa_tree(x.display_name());
    const MsaaObject* usd = named(tree, ROLE_TEXT, "美元 USD 金額");
    ASSERT_NE(usd, nullptr) << "no USD field read through MSAA";
    EXPECT_EQ(tree.front().screen.width, 1240);
    EXPECT_EQ(tree.front().screen.height, 720);
    EXPECT_NEAR(usd->screen.x - tree.front().screen.x, 2 * field.x, 2);
    EXPECT_NEAR(usd->screen.y - tree.front().screen.y, 2 * field.y, 2);
    EXPECT_NEAR(usd->screen.width, 2 * field.width, 2);
    EXPECT_NEAR(usd->screen.height, 2 * field.height, 2);
    window->send_delete();
    EXPECT_EQ(wine.wait_for_exit(10s), 0);
  }
  stop_wine_server();
  EXPECT_TRUE(set_display_dpi(96));
}

}  // namespace
