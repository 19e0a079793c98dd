#pragma once
// The records that carry rates from the download worker to the window. Plain data: the
// worker builds them and moves them through the hand-off; the GUI thread owns them after.

#include <string>
#include <variant>
#include <vector>

namespace rates {

// One currency's spot selling rate: New Taiwan dollars for one unit of `code`.
// A NaN rate marks a placeholder row whose rate is not known yet.
struct RateRow {
  std::string code;
  std::string name;
  double rate = 0.0;

  friend bool operator==(const RateRow&, const RateRow&) = default;
};

// The result of one successful download: rows ordered as CURRENCIES (never empty) and
// the moment of parsing in UTC+8 as "YYYY-MM-DD HH:MM:SS".
struct RateSnapshot {
  std::vector<RateRow> rates;
  std::string updated;

  friend bool operator==(const RateSnapshot&, const RateSnapshot&) = default;
};

// A failed download: the bare reason, without the status line's prefix.
struct FetchFailure {
  std::string reason;

  friend bool operator==(const FetchFailure&, const FetchFailure&) = default;
};

// The one message a download worker sends.
using FetchOutcome = std::variant<RateSnapshot, FetchFailure>;

}  // namespace rates
