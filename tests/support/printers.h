#pragma once
// How GoogleTest shows the program's records in a failure: their values, not a hex dump of their
// bytes. Found by argument-dependent lookup; include it in every test that compares them.

#include <charconv>
#include <ostream>
#include <string_view>

#include "rates/handoff.h"
#include "rates/records.h"
#include "ui/ui.h"

namespace rates {

// The names GoogleTest looks for.
// NOLINTBEGIN(readability-identifier-naming)
inline void PrintTo(const RateRow& row, std::ostream* out) {
  char rate[32];  // the shortest text that reads back as the same binary64
  const auto written = std::to_chars(rate, rate + sizeof rate, row.rate);
  *out << "{" << row.code << " " << row.name << " " << std::string_view(rate, written.ptr) << "}";
}

inline void PrintTo(const RateSnapshot& snapshot, std::ostream* out) {
  *out << "rates [";
  for (const RateRow& row : snapshot.rates) {
    *out << " ";
    PrintTo(row, out);
  }
  *out << " ] updated \"" << snapshot.updated << "\"";
}

inline void PrintTo(const FetchFailure& failure, std::ostream* out) {
  *out << "failure \"" << failure.reason << "\"";
}

// FetchOutcome and PollResult are variants, which GoogleTest prints itself through these.
inline void PrintTo(NothingYet /*unused*/, std::ostream* out) { *out << "nothing yet"; }
inline void PrintTo(SenderGone /*unused*/, std::ostream* out) { *out << "sender gone"; }
// NOLINTEND(readability-identifier-naming)

}  // namespace rates

namespace ui {

// NOLINTNEXTLINE(readability-identifier-naming)
inline void PrintTo(const Color& color, std::ostream* out) {
  *out << "rgb(" << int{color.r} << ", " << int{color.g} << ", " << int{color.b} << ")";
}

}  // namespace ui
