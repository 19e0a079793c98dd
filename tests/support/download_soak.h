#pragma once
// Downloads in a row through the application record's own start and poll, inside real toolkit
// frames, against one loopback HTTPS server; every fifth one is answered with status 500. Shared
// by the soak test, which checks the tally, and the soak benchmark, which prints the memory the
// process holds as the downloads go by.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/rate_app.h"
#include "rates/fetch_worker.h"
#include "support/bank_sheet.h"
#include "support/tls_server.h"
#include "ui/headless.h"

namespace download_soak {

using app::FetchJob;
using app::RateApp;
using rates::FetchOutcome;
using rates::FetchSender;
using rates::SheetRequest;

inline constexpr int FAILING_EVERY = 5;  // downloads 5, 10, 15, ... fail
inline constexpr const char* SHEET_PATH = "/xrt/flcsv/0/day";
inline constexpr const char* FAILING_PATH = "/fail";

struct Tally {
  int outcomes = 0;              // downloads whose outcome arrived
  int successes = 0;             // rates arrived, error cleared
  int failures = 0;              // the failure of the 500 answer
  int unexpected = 0;            // any other outcome, or one that never arrived
  std::string first_unexpected;  // what the first of those showed
  int started = 0;       // downloads the record started; start_fetch was called twice as often
  int most_at_once = 0;  // the most downloads running at the same moment
  int requests = 0;      // requests the server received
};

namespace detail {

struct Workers {
  std::atomic<int> started{0};
  std::atomic<int> running{0};
  std::atomic<int> most{0};
};

// The worker's own download, counted while it runs: it ends before the outcome is sent, so a
// second download running at the same time shows as two.
inline FetchJob counted_download(std::shared_ptr<Workers> workers, SheetRequest request) {
  return [workers = std::move(workers), request = std::move(request)](FetchSender sender) {
    ++workers->started;
    const int now = ++workers->running;
    int most = workers->most.load();
    while (now > most && !workers->most.compare_exchange_weak(most, now)) {
    }
    FetchOutcome outcome = rates::download_rates(request);
    --workers->running;
    sender.send(std::move(outcome));
  };
}

}  // namespace detail

// Runs `count` downloads one after the other, calling `after_each` with the number done after
// each outcome. Returns once every worker has let go of its job, so no worker outlives the call
// but for the end of its thread.
inline Tally run(int count, const std::function<void(int done)>& after_each = {}) {
  // Each answer goes out in one write: an httplib server writes head and body apart and, with
  // Nagle's algorithm meeting the client's delayed acknowledgement, takes some 40 ms for each.
  const std::string sheet = bank_sheet::make();
  const std::vector<rates::RateRow> sheet_rows = bank_sheet::expected_rows();
  const std::string rates_reply = "HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\nContent-Length: " +
                                  std::to_string(sheet.size()) + "\r\nConnection: close\r\n\r\n" +
                                  sheet;
  const std::string failing_reply =
      "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  std::atomic<int> requests{0};
  test_net::RawTlsServer server([&](test_net::RawConnection& connection) {
    const std::string head = connection.read_head();
    ++requests;
    const bool fail = head.starts_with("GET " + std::string(FAILING_PATH) + " ");
    connection.write(fail ? failing_reply : rates_reply);
  });
  const std::string ca_file = test_net::TestPki::get().ca_file().string();
  const SheetRequest good{server.url(SHEET_PATH), ca_file};
  const SheetRequest failing{server.url(FAILING_PATH), ca_file};
  const std::string failure_text = failing.url + ": status code 500";

  auto workers = std::make_shared<detail::Workers>();
  Tally tally;
  RateApp app;
  ui::Headless headless;
  const auto poll = [&](ui::Context& ctx) { app::poll_fetch(app, ctx); };
  const auto unexpected = [&](std::string what) {
    if (tally.unexpected++ == 0) tally.first_unexpected = std::move(what);
  };

  for (int i = 1; i <= count; ++i) {
    const bool fails = i % FAILING_EVERY == 0;
    const FetchJob job = detail::counted_download(workers, fails ? failing : good);
    app::start_fetch(app, job);
    app::start_fetch(app, job);  // a download is running: ignored
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (app.loading && std::chrono::steady_clock::now() < give_up) {
      headless.frame(poll);
      if (app.loading) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (app.loading) {
      unexpected("download " + std::to_string(i) + ": no outcome within 30 s");
      break;  // the record stays loading; nothing more can start
    }
    ++tally.outcomes;
    if (fails && app.error == failure_text) {
      ++tally.failures;
    } else if (!fails && !app.error && app.snapshot && app.snapshot->rates == sheet_rows) {
      ++tally.successes;
    } else {
      unexpected("download " + std::to_string(i) + ": " + app.error.value_or("rates"));
    }
    if (after_each) after_each(i);
  }

  // Each worker thread holds a copy of its job until it is done with it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (workers.use_count() > 1 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  tally.started = workers->started;
  tally.most_at_once = workers->most;
  tally.requests = requests;
  return tally;
}

}  // namespace download_soak
