#pragma once
// Reading of the bank's comma-separated daily rate sheet.

#include <string_view>
#include <vector>

#include "rates/records.h"

namespace rates {

// The spot selling rate (field 13) of every data line whose code (field 0) is in CURRENCIES,
// ordered stably by the code's position there. Leading byte-order marks are skipped, line 0 is
// the header; lines with fewer than 14 fields, other codes or unreadable rates are skipped.
// Never fails; may return an empty list. One pass; only kept rows copy text.
std::vector<RateRow> parse_rate_sheet(std::string_view sheet);

}  // namespace rates
