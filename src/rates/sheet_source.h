#pragma once
// Where the rate sheet is downloaded from. The address is fixed when the program is built;
// each executable compiles its own definition of `default_sheet_request`.

#include <string>

namespace rates {

struct SheetRequest {
  std::string url;      // "https://" host "/xrt/flcsv/0/day"
  std::string ca_file;  // PEM trust anchors; empty means the system's public roots
};

// The request the program makes: built from RATE_SHEET_HOST and RATE_SHEET_CA_FILE.
SheetRequest default_sheet_request();

}  // namespace rates
