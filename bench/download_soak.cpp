// Runs the download soak (500 downloads through the application record against a loopback
// server, every fifth one failing) and prints the resident memory every 50 downloads, to show
// whether it stays flat after the first few. Figures, not a verdict: scripts/soak-downloads
// runs it, also under valgrind.
#include "support/download_soak.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// "VmRSS" or "VmHWM" of this process, in kB; -1 when not found.
long status_kb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::stoi(argv[1]) : 500;
  std::printf("%9s %10s %10s\n", "downloads", "VmRSS kB", "VmHWM kB");
  std::printf("%9d %10ld %10ld\n", 0, status_kb("VmRSS"), status_kb("VmHWM"));
  const download_soak::Tally tally = download_soak::run(count, [](int done) {
    if (done == 1 || done == 5 || done % 50 == 0) {
      std::printf("%9d %10ld %10ld\n", done, status_kb("VmRSS"), status_kb("VmHWM"));
      std::fflush(stdout);
    }
  });
  std::printf("outcomes %d: %d rates, %d failures, %d unexpected%s%s\n", tally.outcomes,
              tally.successes, tally.failures, tally.unexpected,
              tally.unexpected > 0 ? "; first: " : "", tally.first_unexpected.c_str());
  std::printf("downloads started %d, requests served %d, most at once %d\n", tally.started,
              tally.requests, tally.most_at_once);
  return tally.unexpected == 0 ? 0 : 1;
}
