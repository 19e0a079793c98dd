#include "app/rate_app.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "app/process_end.h"
#include "rates/fetch_worker.h"

namespace app {

bool RateApp::wants_frame() { return pending && pending->has_outcome(); }

void RateApp::start_waking(const std::function<void()>& wake_loop) {
  wake = wake_loop;
  if (pending) pending->notify_on_send(wake);
}

namespace {

// The download on a new detached thread; its receiving end carries `wake` (when given) from
// before the thread exists, so that no send can come before it. `load_http_first`: the thread
// loads the HTTP library before it goes below the window (the program's own download; test
// jobs need no library), after `before_loading` returned (when given).
rates::FetchReceiver start_thread(const FetchJob& job, bool load_http_first,
                                  const rates::SendNotifier& wake,
                                  const std::function<void()>& before_loading = {}) {
  rates::Handoff handoff = rates::make_handoff();
  if (wake) handoff.receiver.notify_on_send(wake);
  try {
    // Detached: nobody waits for a download, and an outcome sent after the window is gone
    // is dropped by the hand-off.
    std::thread([job, load_http_first, before_loading,
                 sender = std::move(handoff.sender)]() mutable {
      if (load_http_first) {
        if (before_loading) before_loading();
        rates::load_http_library();
      }
      rates::run_below_the_window();
      job(std::move(sender));
    }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
    end_process(EXIT_FAILURE);
  }
  return std::move(handoff.receiver);
}

void start_worker(RateApp& app, const FetchJob& job, bool load_http_first) {
  if (app.loading) return;
  app.loading = true;
  app.error.reset();
  app.pending = start_thread(job, load_http_first, app.wake);
}

}  // namespace

void start_fetch(RateApp& app) { start_worker(app, rates::fetch_rates, true); }

void start_fetch(RateApp& app, const FetchJob& job) { start_worker(app, job, false); }

rates::FetchReceiver start_download(const std::function<void()>& before_loading) {
  return start_thread(rates::fetch_rates, true, {}, before_loading);
}

void adopt_fetch(RateApp& app, rates::FetchReceiver receiver) {
  app.loading = true;
  app.error.reset();
  // An outcome sent before this wakes nothing: the next frame takes it in anyway.
  if (app.wake) receiver.notify_on_send(app.wake);
  app.pending = std::move(receiver);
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
