// The process entry: describes the one fixed-size window and turns the window shell's outcome
// into the exit status. Arguments and the environment are not read.

#include <cstdio>
#include <string>

#include "app/rate_app.h"
#include "ui/shell.h"

int main() {
  ui::WindowOptions options;
  options.title = "台灣銀行 即期賣出匯率";
  options.inner_size = {620, 360};
  options.min_inner_size = {620, 360};
  options.resizable = false;

  if (auto failure = ui::run("台灣銀行 即期賣出匯率", options, create_app)) {
    const std::string line = "Error: " + failure->diagnostic + "\n";
    std::fputs(line.c_str(), stderr);
    return 1;
  }
  return 0;
}
