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

void start_fetch(RateApp& app) { start_fetch(app, rates::fetch_rates); }

void start_fetch(RateApp& app, const FetchJob& job) {
  if (app.loading) return;
  app.loading = true;
  app.error.reset();
  rates::Handoff handoff = rates::make_handoff();
  // Before the worker exists, so that no send can come before it.
  if (app.wake) handoff.receiver.notify_on_send(app.wake);
  try {
    // Detached: nobody waits for a download, and an outcome sent after the window is gone
    // is dropped by the hand-off.
    std::thread([job, sender = std::move(handoff.sender)]() mutable {
      rates::run_below_the_window();
      job(std::move(sender));
    }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
    end_process(EXIT_FAILURE);
  }
  app.pending = std::move(handoff.receiver);
}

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
