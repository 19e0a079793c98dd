#pragma once
// How a program that could not open its window says why. A GUI program started from the
// Windows desktop has no console and no standard error: a line written there would reach no
// one, so there it says it in a message box instead.

#include <string_view>

namespace ui {

// Writes `line` (one line, ending in a newline) to standard error. On Windows, when the process
// has no console and its standard error leads nowhere, shows `line` in an error message box
// titled `title` instead, and returns once the box is dismissed.
void report_start_failure(std::string_view title, std::string_view line);

}  // namespace ui
