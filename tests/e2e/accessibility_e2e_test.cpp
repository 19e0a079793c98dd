// The real program as a screen reader meets it: in an Xvfb with a private session bus and the
// accessibility bus launcher, a python3-pyatspi client (atspi_client.py) reads the tree, presses
// buttons, edits a field and follows focus; the start-up rule's cases (no session bus, a bus with
// no accessibility bus that appears later, NO_AT_BRIDGE=1) and closing with the bridge active.

#include <signal.h>  // NOLINT(modernize-deprecated-headers): kill() is POSIX, not in <csignal>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loaded_layout.h"
#include "stalling_sheet_server.h"
#include "support/bank_sheet.h"
#include "support/tls_server.h"
#include "x_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using x_session::eventually;
using x_session::Process;

const fs::path OUTPUT_DIR = QUILLMERE_E2E_OUTPUT;
const auto QUOTES = bank_sheet::quotes_selling("USD", "31.50000");

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The pids whose parent is `pid`.
std::vector<int> children_of(int pid) {
  std::vector<int> children;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = read_file(entry.path() / "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    if (parent == pid) children.push_back(std::stoi(name));
  }
  return children;
}

class AccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(OUTPUT_DIR);
    test_net::TestPki::get().write_ca_file(QUILLMERE_E2E_CA_FILE);
    sheet_server_.emplace(bank_sheet::sheet_of(QUOTES), QUILLMERE_E2E_PORT);
    work_dir_ = fs::temp_directory_path() / ("quillmere_a11y_" + std::to_string(getpid()));
    fs::create_directories(work_dir_);
  }

  void TearDown() override {
    program_.reset();
    launcher_.reset();
    bus_.reset();
    x_.reset();
    sheet_server_.reset();
    fs::remove_all(work_dir_);
  }

  void stall(bool on) { sheet_server_->stall(on); }

  std::string test_name() const {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  // The environment of the program and the client: the X server, the private session bus (when
  // started) and nothing of the caller's desktop's accessibility.
  std::map<std::string, std::optional<std::string>> env() const {
    auto e = x_->client_env();
    e["DBUS_SESSION_BUS_ADDRESS"] = bus_address_;
    e["AT_SPI_BUS_ADDRESS"] = std::nullopt;
    e["NO_AT_BRIDGE"] = std::nullopt;
    return e;
  }

  void start_x(const x_session::XServerOptions& options = {}) { x_.emplace(options); }

  void start_session_bus() {
    const fs::path socket = work_dir_ / "bus";
    bus_address_ = "unix:path=" + socket.string();
    Process::Options options;
    options.env = env();
    bus_.emplace(std::vector<std::string>{"dbus-daemon", "--session", "--nofork",
                                          "--address=" + *bus_address_},
                 options);
    ASSERT_TRUE(eventually([&] { return fs::exists(socket); }, 10s)) << "no session bus";
  }

  void start_accessibility_bus() {
    Process::Options options;
    options.env = env();
    launcher_.emplace(
        std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
        options);
  }

  Process& start_program(const std::map<std::string, std::optional<std::string>>& extra = {}) {
    Process::Options options;
    options.env = env();
    for (const auto& [name, value] : extra) options.env[name] = value;
    options.cwd = work_dir_;
    options.stdout_file = OUTPUT_DIR / ("a11y_" + test_name() + ".stdout");
    options.stderr_file = OUTPUT_DIR / ("a11y_" + test_name() + ".stderr");
    program_.emplace(std::vector<std::string>{QUILLMERE_E2E_PROGRAM}, options);
    return *program_;
  }

  x_session::Window window() {
    std::optional<x_session::Window> w =
        x_session::find_window(x_->display(), program_->pid(), 20s);
    if (!w) throw std::runtime_error("the program's window did not appear");
    return *w;
  }

  // Runs the client with `args`; its exit status (0: every check held) and what it printed.
  std::pair<int, std::string> client(const std::vector<std::string>& args,
                                     std::chrono::seconds limit = 60s) {
    std::vector<std::string> argv{QUILLMERE_PYTHON, QUILLMERE_ATSPI_CLIENT};
    argv.insert(argv.end(), args.begin(), args.end());
    Process::Options options;
    options.env = env();
    options.env["QUILLMERE_TITLE"] = QUILLMERE_TITLE;
    const fs::path out = OUTPUT_DIR / ("a11y_" + test_name() + "_client.txt");
    options.stdout_file = out;
    options.stderr_file = out;
    Process process(argv, options);
    const std::optional<int> status = process.wait_for_exit(limit);
    return {status.value_or(-1), read_file(out)};
  }

  void expect_client(const std::vector<std::string>& args) {
    const auto [status, output] = client(args);
    EXPECT_EQ(status, 0) << output;
  }

  std::string printed() const {
    return read_file(OUTPUT_DIR / ("a11y_" + test_name() + ".stdout")) +
           read_file(OUTPUT_DIR / ("a11y_" + test_name() + ".stderr"));
  }

  void expect_prompt_close() {
    window().send_delete();
    EXPECT_EQ(program_->wait_for_exit(3s), 0) << "no prompt exit 0 after a close";
  }

  // The whole stack, with the program started on it.
  void start_everything() {
    start_x();
    start_session_bus();
    start_accessibility_bus();
    start_program();
  }

  std::optional<e2e::StallingSheetServer> sheet_server_;
  std::optional<x_session::XServer> x_;
  std::optional<Process> bus_, launcher_, program_;
  std::optional<std::string> bus_address_;
  fs::path work_dir_;
};

std::string rect_arg(const ui::Rect& r) {
  std::ostringstream out;
  out << r.x << "," << r.y << "," << r.width << "," << r.height;
  return out.str();
}

std::string window_id(const x_session::Window& w) { return std::to_string(w.id()); }

// The libraries mapped into process `pid` that only the ATK module brings (the module itself,
// ATK, atk-bridge, AT-SPI, GLib, D-Bus), by file name.
std::vector<std::string> accessibility_libraries_mapped(int pid) {
  static const std::vector<std::string> PREFIXES{
      "quillmere-atk-bridge", "libatk-",        "libatk-bridge", "libatspi",
      "libglib-2.0",          "libgobject-2.0", "libgio-2.0",    "libdbus-1"};
  std::istringstream maps(read_file("/proc/" + std::to_string(pid) + "/maps"));
  std::vector<std::string> found;
  for (std::string line; std::getline(maps, line);) {
    const std::size_t slash = line.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string name = line.substr(slash + 1);
    const bool listed = std::any_of(PREFIXES.begin(), PREFIXES.end(),
                                    [&](const std::string& p) { return name.starts_with(p); });
    if (listed && std::find(found.begin(), found.end(), name) == found.end()) found.push_back(name);
  }
  return found;
}

ui::Rect usd_field() { return e2e::first_widget(QUOTES, ui::WidgetKind::text_field); }

TEST_F(AccessibilityTest, TreeBeforeAndAfterTheRatesArrive) {
  stall(true);
  start_everything();
  const x_session::Window w = window();
  expect_client({"tree", "placeholders", window_id(w), "1", rect_arg(usd_field())});
  stall(false);
  expect_client({"tree", "rates", window_id(w), "1", rect_arg(usd_field())});
  EXPECT_EQ(printed(), "");
  expect_prompt_close();
}

TEST_F(AccessibilityTest, ExtentsFollowAContentScaleOfTwo) {
  start_x({.dpi = 192});
  start_session_bus();
  start_accessibility_bus();
  start_program();
  expect_client({"tree", "rates", window_id(window()), "2", rect_arg(usd_field())});
}

TEST_F(AccessibilityTest, CopyPressPutsTheResultOnTheClipboard) {
  start_everything();
  window();
  expect_client({"copy"});
}

TEST_F(AccessibilityTest, AnEditConvertsAtOnce) {
  start_everything();
  window();
  expect_client({"edit"});
}

TEST_F(AccessibilityTest, RefreshIsHeardInTheStatusLine) {
  start_everything();
  window();
  expect_client({"refresh"});
}

TEST_F(AccessibilityTest, TabAndFocusAskedForRaiseFocusEvents) {
  start_everything();
  expect_client({"tab", window_id(window())});
}

TEST_F(AccessibilityTest, TheFrameFollowsTheWindowsFocus) {
  start_everything();
  window();
  expect_client({"activation", QUILLMERE_E2E_PROGRAM});
}

TEST_F(AccessibilityTest, WithoutASessionBusItStartsQuietlyAndAlone) {
  start_x();
  Process& program = start_program();
  window();
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(children_of(program.pid()).empty());
  // Without assistive technology, its libraries are not even loaded.
  EXPECT_EQ(accessibility_libraries_mapped(program.pid()), std::vector<std::string>{});
  EXPECT_EQ(printed(), "");
  expect_prompt_close();
}

TEST_F(AccessibilityTest, ItJoinsAnAccessibilityBusThatStartsLater) {
  start_x();
  start_session_bus();
  Process& program = start_program();
  window();
  // Nothing is activated on its behalf: no accessibility bus, no process of its own.
  expect_client({"no_bus", "2"});
  EXPECT_TRUE(children_of(program.pid()).empty());
  start_accessibility_bus();
  expect_client({"find", "15"});
  // Wanted, the bridge's libraries are loaded (what the cases without it look for is there).
  const std::vector<std::string> mapped = accessibility_libraries_mapped(program.pid());
  for (const char* library : {"quillmere-atk-bridge.so", "libatk-bridge", "libglib-2.0"})
    EXPECT_TRUE(std::any_of(mapped.begin(), mapped.end(),
                            [&](const std::string& name) { return name.starts_with(library); }))
        << library << " is not mapped";
  // The bus's name is watched through D-Bus as atk-bridge uses it: GIO stays out.
  EXPECT_FALSE(std::any_of(mapped.begin(), mapped.end(), [](const std::string& name) {
    return name.starts_with("libgio-2.0");
  })) << "libgio-2.0 is mapped";
  EXPECT_EQ(printed(), "");
  expect_prompt_close();
}

TEST_F(AccessibilityTest, NoAtBridgeKeepsItAway) {
  start_x();
  start_session_bus();
  start_accessibility_bus();
  Process& program = start_program({{"NO_AT_BRIDGE", "1"}});
  window();
  expect_client({"absent", "3"});
  EXPECT_EQ(accessibility_libraries_mapped(program.pid()), std::vector<std::string>{});
  EXPECT_EQ(printed(), "");
  expect_prompt_close();
}

// The accessibility bus stops answering before the program joins it: its daemon (the launcher's
// child) is held, so the bridge's thread hangs in its first call on it.
TEST_F(AccessibilityTest, ClosingDoesNotWaitForAHungAccessibilityBus) {
  start_x();
  start_session_bus();
  start_accessibility_bus();
  std::vector<int> held;
  ASSERT_TRUE(eventually([&] { return !(held = children_of(launcher_->pid())).empty(); }, 10s));
  for (int pid : held) ::kill(pid, SIGSTOP);
  const auto stopped = [](int pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    return stat.find(") T ") != std::string::npos;
  };
  ASSERT_TRUE(eventually([&] { return std::all_of(held.begin(), held.end(), stopped); }, 5s));
  start_program();
  window();
  std::this_thread::sleep_for(1s);  // the bridge has met the held bus by now
  expect_prompt_close();
  for (int pid : held) ::kill(pid, SIGCONT);
}

}  // namespace
