#include "rates/sheet_source.h"

// Each executable compiles this file with its own address; see CMakeLists.txt.
#ifndef RATE_SHEET_HOST
#error "RATE_SHEET_HOST must be defined by the build"
#endif
#ifndef RATE_SHEET_CA_FILE
#define RATE_SHEET_CA_FILE ""
#endif

namespace rates {

SheetRequest default_sheet_request() {
  return {std::string("https://") + RATE_SHEET_HOST + "/xrt/flcsv/0/day", RATE_SHEET_CA_FILE};
}

}  // namespace rates
