#pragma once
// Lossy UTF-8 decoding of downloaded bytes.

#include <string>
#include <string_view>

namespace rates {

// `bytes` as valid UTF-8: each maximal invalid subpart (the Unicode Standard's recommended
// practice) becomes U+FFFD; valid input comes back unchanged.
std::string repair_utf8(std::string_view bytes);

}  // namespace rates
