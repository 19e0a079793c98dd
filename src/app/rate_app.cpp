#include "app/rate_app.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <variant>

#include "app/process_end.h"
#include "rates/fetch_worker.h"

namespace app {

bool RateApp::wants_frame() { return pending && pending->has_outcome(); }

namespace {

// `load_http_first`: the thread loads the HTTP library before it goes below the window (the
// program's own download; test jobs need no library).
void start_worker(RateApp& app, const FetchJob& job, bool load_http_first) {
  if (app.loading) return;
  app.loading = true;
  app.error.reset();
  rates::Handoff handoff = rates::make_handoff();
  // Before the worker exists, so that no send can come before it.
  if (app.wake) handoff.receiver.notify_on_send(app.wake);
  try {
    // Detached: nobody waits for a download, and an outcome sent after the window is gone
    // is dropped by the hand-off.
    std::thread([job, load_http_first, sender = std::move(handoff.sender)]() mutable {
      if (load_http_first) rates::load_http_library();
      rates::run_below_the_window();
      job(std::move(sender));
    }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
    end_process(EXIT_FAILURE);
  }
  app.pending = std::move(handoff.receiver);
}

}  // namespace

void start_fetch(RateApp& app) { start_worker(app, rates::fetch_rates, true); }

void start_fetch(RateApp& app, const FetchJob& job) { start_worker(app, job, false); }

void poll_fetch(RateApp& app, ui::Context& ctx) {
  if (!app.pending) return;
  rates::PollResult polled = app.pending->poll();
  auto* outcome = std::get_if<rates::FetchOutcome>(&polled);
  if (outcome == nullptr) {
    // Nothing yet, or a worker that died without sending: keep waiting, and come back on our
    // own so the outcome shows without user input.
    ctx.request_redraw_after(FETCH_POLL_REDRAW);
    return;
  }
  if (auto* arrived = std::get_if<rates::RateSnapshot>(outcome)) {
    app.snapshot = std::move(*arrived);
    app.error.reset();
  } else {
    app.error = std::move(std::get<rates::FetchFailure>(*outcome).reason);
  }
  app.loading = false;
  app.pending.reset();
}

}  // namespace app
