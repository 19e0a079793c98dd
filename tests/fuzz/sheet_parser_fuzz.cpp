// The sheet parser against a deliberately plain reading of the same text.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "rates/currencies.h"
#include "rates/number_reader.h"
#include "rates/sheet_parser.h"
#include "rates/white_space.h"

using namespace rates;

namespace {

// Empty parts are kept: "a,,b" gives three, and an empty text gives one empty part, so the result
// is never empty.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    auto end = text.find(separator, start);
    if (end == std::string::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::vector<RateRow> reference_parse(std::string text) {
  const std::string bom = "\xEF\xBB\xBF";
  while (text.compare(0, bom.size(), bom) == 0) text.erase(0, bom.size());
  auto lines = split(text, '\n');
  // A closing line break leaves an empty part behind it, which is not a line of the sheet.
  if (!text.empty() && text.back() == '\n') lines.pop_back();
  std::vector<RateRow> rows;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto fields = split(line, ',');
    // The rate is read from index 13, so a row needs at least 14 fields.
    if (fields.size() < 14) continue;
    auto code = trim_white_space(fields[0]);
    auto index = currency_index(code);
    if (!index) continue;
    auto rate = read_number(trim_white_space(fields[13]));
    if (!rate) continue;
    rows.push_back({std::string(code), std::string(CURRENCIES[*index].name), *rate});
  }
  // A currency may occur more than once, and the stable sort keeps such rows in sheet order. The
  // lookups always succeed here, since only rows with a known code were added.
  std::stable_sort(rows.begin(), rows.end(), [](const RateRow& a, const RateRow& b) {
    return *currency_index(a.code) < *currency_index(b.code);
  });
  return rows;
}

// Compares bits, so 0.0 and -0.0 differ, while any two NaNs count as equal.
bool same_rate(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto rows = parse_rate_sheet(text);
  const auto expected = reference_parse(text);

  // Equal sizes are settled first because the loop indexes both lists.
  if (rows.size() != expected.size()) std::abort();
  std::size_t previous = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto index = currency_index(rows[i].code);
    if (!index) std::abort();
    if (rows[i].name != CURRENCIES[*index].name) std::abort();
    // An equal index is allowed, as repeated currencies stay in the result.
    if (*index < previous) std::abort();
    previous = *index;
    if (rows[i].code != expected[i].code || !same_rate(rows[i].rate, expected[i].rate))
      std::abort();
  }
  return 0;
}
