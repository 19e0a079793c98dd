#pragma once
// The application record: everything the window remembers between frames. Created, updated
// and destroyed on the GUI thread only; download workers reach it only through `pending`
// (the hand-off, which also carries the wake of the window's event loop).
// Invariants at every frame: `loading` exactly when `pending` is present, and no `error`
// while `loading`. Its per-frame update and its creator belong to the frame layer (update.h).

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "rates/handoff.h"
#include "rates/records.h"
#include "ui/toolkit.h"

namespace app {

// The amount text of each row, keyed by currency code.
using AmountMap = std::map<std::string, std::string, std::less<>>;

using MonotonicInstant = std::chrono::steady_clock::time_point;
// Which row's copy button was pressed last (its currency code), and when.
using CopiedMark = std::optional<std::pair<std::string, MonotonicInstant>>;

struct RateApp final : ui::App {
  std::optional<rates::FetchReceiver> pending;  // present exactly while `loading`
  std::optional<rates::RateSnapshot> snapshot;  // last successful download
  std::optional<std::string> error;             // reason of the last failed download, no prefix
  CopiedMark copied;                            // last copy press; never cleared, it just expires
  AmountMap amounts;                            // amount text per currency code; never shrinks
  bool loading = false;
  bool fonts_installed = false;
  // Called on a worker's thread once its outcome is in `pending`, under the hand-off's lock:
  // the window's wake, from the shell's start_waking on; none before, and none in a record
  // made alone.
  rates::SendNotifier wake;

  RateApp() = default;
  RateApp(const RateApp&) = delete;
  RateApp& operator=(const RateApp&) = delete;
  ~RateApp() override = default;

  void update(ui::Context& ctx) override;  // the frame update, in app/update.cpp
  // An outcome waits in `pending`: the frame that takes it in should be drawn now.
  bool wants_frame() override;
  // Keeps `wake` as the notifier of every download from now on, the pending one included (an
  // outcome it sent already wakes nothing: the next frame takes it in).
  void start_waking(const std::function<void()>& wake_loop) override;
};

// How often a frame is asked for while a download is pending.
inline constexpr std::chrono::nanoseconds FETCH_POLL_REDRAW{100'000'000};

// The work a download thread runs with its sending end.
using FetchJob = std::function<void(rates::FetchSender)>;

// Unless a download is running: sets `loading`, clears `error` and runs the download on a new
// detached thread, keeping the receiving end in `pending` with `wake` as its notifier;
// `snapshot` stays. GUI thread only. A refused thread ends the program with "failed to spawn
// thread" and the system's reason. The program's own download loads the HTTP library before
// its thread goes below the window's priority (see rates::load_http_library).
void start_fetch(RateApp& app);
void start_fetch(RateApp& app, const FetchJob& job);  // with another job, for tests

// The program's own download started as start_fetch starts it, but before there is a record
// (or a window system to wake): its receiving end, without a notifier. Its thread calls
// `before_loading` (when given) before it loads the HTTP library.
rates::FetchReceiver start_download(const std::function<void()>& before_loading = {});
// `app`, with no download running, takes over `receiver` as its pending download: sets
// `loading`, clears `error` and registers `wake` on it if the record has one yet. GUI thread
// only.
void adopt_fetch(RateApp& app, rates::FetchReceiver receiver);

// Takes in an arrived outcome (rates replace the snapshot and clear `error`; a failure sets
// `error` and keeps the snapshot). While none has arrived, asks for a frame in 100 ms.
void poll_fetch(RateApp& app, ui::Context& ctx);

}  // namespace app
