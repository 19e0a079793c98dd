// The process ends cleanly however early in a download it is told to: hundreds of probes, each
// ending 0 to 10 ms after its download started, against a loopback HTTPS server.

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/tls_server.h"

extern char** environ;

namespace {

// The exit status of `argv` (128 + the signal when one ended it).
int run(std::vector<std::string> argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

TEST(ExitProbe, EndingEarlyInADownloadAlwaysExitsZero) {
  constexpr int RUNS = 300;
  test_net::HttpsServer server;
  server.handle([](const httplib::Request&, httplib::Response& response) {
    response.set_content("Currency\r\n", "text/csv");
  });
  const std::string url = server.url("/xrt/flcsv/0/day", "localhost");
  const std::string ca_file = test_net::TestPki::get().ca_file().string();
  int failed = 0;
  for (int i = 0; i < RUNS; ++i) {
    const int delay_us = (i % 11) * 1000;
    const int status = run({QUILLMERE_EXIT_PROBE, url, ca_file, std::to_string(delay_us)});
    EXPECT_EQ(status, 0) << "run " << i << ", ended " << delay_us << " us after the start";
    if (status != 0) ++failed;
  }
  std::printf("%d of %d probes did not exit 0\n", failed, RUNS);
}

}  // namespace
