// Starts one download as the program does (a detached worker through the application record)
// and ends the process the program's way DELAY_US microseconds later, while the download is
// still in its first steps (name lookup, connection, TLS set-up).
//   exit_probe URL CA_FILE DELAY_US

#include <chrono>
#include <string>
#include <thread>

#include "app/process_end.h"
#include "app/rate_app.h"
#include "rates/fetch_worker.h"

using namespace app;
using namespace rates;

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const SheetRequest request{argv[1], argv[2]};
  const std::chrono::microseconds delay{std::stol(argv[3])};
  RateApp app;
  start_fetch(app, [request](FetchSender sender) { fetch_rates_from(std::move(sender), request); });
  std::this_thread::sleep_for(delay);
  end_process(0);
}
