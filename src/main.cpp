// The process entry: describes the one fixed-size window and turns the window shell's outcome
// into the exit status. Arguments and the environment are not read. The process ends through
// end_process, not by returning: a download still running must not meet the libraries' exit-time
// clean-up.

#include <string>

#include "app/process_end.h"
#include "app/update.h"
#include "ui/shell.h"
#include "ui/start_failure.h"
#include "ui/window_system_loading.h"

namespace {

// The application's name is also its window title; the build sets it, as it names the desktop
// and Start-menu entries after it too.
constexpr const char* APP_NAME = QUILLMERE_TITLE;

}  // namespace

int main() {
  ui::WindowOptions options;
  options.title = APP_NAME;
  options.inner_size = {620, 360};
  options.min_inner_size = {620, 360};
  options.resizable = false;

  // The first download starts before the window system does: its library loads and its
  // request leaves while the window opens, which a slow answer makes the longer wait. The
  // load takes its turn after the window system's own, which would otherwise wait for it.
  rates::FetchReceiver first = app::start_download(ui::wait_for_window_system_libraries);
  const auto create = [&first](ui::CreationContext& creation) {
    return app::create_app(creation, std::move(first));
  };
  if (auto failure = ui::run(APP_NAME, options, create)) {
    ui::report_start_failure(APP_NAME, "Error: " + failure->diagnostic + "\n");
    app::end_process(1);
  }
  app::end_process(0);
}
