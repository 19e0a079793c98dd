#include "app/rate_app.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <variant>

#include "app/process_end.h"
#include "rates/currencies.h"
#include "rates/fetch_worker.h"

namespace {

constexpr const char* INITIAL_AMOUNT = "100";

}  // namespace

std::unique_ptr<ui::App> create_app(ui::CreationContext& /*creation*/) {
  auto app = std::make_unique<RateApp>();
  for (const Currency& currency : CURRENCIES) {
    app->amounts.emplace(std::string(currency.code), INITIAL_AMOUNT);
  }
  start_fetch(*app);
  return app;
}

void start_fetch(RateApp& app) {
  // Runs on the GUI thread, which is the main thread; only the first call does any work.
  init_http_client();
  start_fetch(app, fetch_rates);
}

void start_fetch(RateApp& app, const FetchJob& job) {
  if (app.loading) return;
  app.loading = true;
  app.error.reset();
  Handoff handoff = make_handoff();
  try {
    // Detached: nobody waits for a download, and an outcome sent after the window is gone
    // is dropped by the hand-off.
    std::thread(job, std::move(handoff.sender)).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
    end_process(EXIT_FAILURE);
  }
  app.pending = std::move(handoff.receiver);
}

void poll_fetch(RateApp& app, ui::Context& ctx) {
  if (!app.pending) return;
  PollResult polled = app.pending->poll();
  auto* outcome = std::get_if<FetchOutcome>(&polled);
  if (outcome == nullptr) {
    // Nothing yet, or a worker that died without sending: keep waiting, and come back on our
    // own so the outcome shows without user input.
    ctx.request_redraw_after(FETCH_POLL_REDRAW);
    return;
  }
  if (auto* rates = std::get_if<RateSnapshot>(outcome)) {
    app.snapshot = std::move(*rates);
    app.error.reset();
  } else {
    app.error = std::move(std::get<FetchFailure>(*outcome).reason);
  }
  app.loading = false;
  app.pending.reset();
}
