/*
 * Writes out buffered stdio before ending the process immediately.
 */
#include "app/process_end.h"

#include <cstdio>
#include <cstdlib>

namespace app {

void end_process(int status) {
  // Null covers every output stream; _Exit may drop unflushed data.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace app
