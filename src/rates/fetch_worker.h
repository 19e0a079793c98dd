#pragma once
// The body of a download worker thread: one HTTPS GET of the rate sheet, parsed and stamped,
// sent as exactly one FetchOutcome. Owns everything it builds until it sends it.

#include <string_view>

#include "rates/handoff.h"
#include "rates/records.h"
#include "rates/sheet_source.h"

namespace rates {

// The failure reason of a sheet in which no row of CURRENCIES could be read.
inline constexpr std::string_view EMPTY_SHEET_REASON = "解析結果為空";

// Downloads from default_sheet_request() and sends the outcome through `sender`.
void fetch_rates(FetchSender sender);

// As fetch_rates, from an explicit address and trust anchors (tests use loopback servers).
void fetch_rates_from(FetchSender sender, const SheetRequest& request);

// Puts the calling thread below the normal scheduling priority, for the thread a download
// runs on: its own CPU work (the TLS set-up, reading and parsing) is not what the user waits
// for, and the first download's runs while the window opens.
// It then gives way to the window's frames and takes the processor time they leave. Best
// effort: where the system refuses, the thread keeps its priority.
void run_below_the_window();

// Loads and starts the HTTP library (curl_library) on the calling thread. The first download's
// thread does it before it goes below the window: the system's library loader is locked
// meanwhile, and the window, whose OpenGL driver is being loaded at the same time, waits for
// that lock; at a lower priority the thread would keep it longer (measured: the first frame
// came later).
void load_http_library();

// The outcome of one download of `request`, without the hand-off.
FetchOutcome download_rates(const SheetRequest& request);

}  // namespace rates
