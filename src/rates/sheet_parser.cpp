#include "rates/sheet_parser.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

#include "rates/currencies.h"
#include "rates/number_reader.h"
#include "rates/white_space.h"

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::size_t RATE_FIELD = 13;

// The text of `line` before the next `separator` and the rest after it; none when `line` holds
// no separator. Uses memchr: lines are long and the sheet large, and only a few fields are read.
struct Split {
  std::string_view head;
  std::string_view rest;
};

std::optional<Split> split_at(std::string_view line, char separator) {
  const void* found = line.empty() ? nullptr : std::memchr(line.data(), separator, line.size());
  if (found == nullptr) return std::nullopt;
  const auto head_size = static_cast<std::size_t>(static_cast<const char*>(found) - line.data());
  return Split{line.substr(0, head_size), line.substr(head_size + 1)};
}

// Field `index` of a line (counting from 0; index 1 or more) from the text after the line's
// first comma: the view up to the next comma or the line's end; none when the line is shorter.
std::optional<std::string_view> later_field(std::string_view after_first, std::size_t index) {
  for (std::size_t i = 1; i < index; ++i) {
    const std::optional<Split> split = split_at(after_first, ',');
    if (!split) return std::nullopt;
    after_first = split->rest;
  }
  const std::optional<Split> split = split_at(after_first, ',');
  return split ? split->head : after_first;
}

// Appends the row of one data line (line ending removed) when it is one of ours. The code is
// checked first because most lines of a sheet are other currencies and need no further look.
void read_line(std::string_view line, std::vector<RateRow>& rows) {
  const std::optional<Split> first = split_at(line, ',');
  if (!first) return;  // one field only
  const std::string_view code = trim_white_space(first->head);
  const std::optional<std::size_t> index = currency_index(code);
  if (!index) return;
  const std::optional<std::string_view> rate_field = later_field(first->rest, RATE_FIELD);
  if (!rate_field) return;
  const std::optional<double> rate = read_number(trim_white_space(*rate_field));
  if (!rate) return;
  rows.push_back(RateRow{std::string(code), std::string(CURRENCIES[*index].name), *rate});
}

}  // namespace

std::vector<RateRow> parse_rate_sheet(std::string_view sheet) {
  while (sheet.starts_with(BYTE_ORDER_MARK)) sheet.remove_prefix(BYTE_ORDER_MARK.size());

  std::vector<RateRow> rows;
  bool header = true;
  // A line feed at the very end closes the last line; it does not open an empty one.
  while (!sheet.empty()) {
    std::string_view line = sheet;
    if (const std::optional<Split> split = split_at(sheet, '\n')) {
      line = split->head;
      sheet = split->rest;
    } else {
      sheet = {};
    }
    if (header) {
      header = false;
      continue;
    }
    if (line.ends_with('\r')) line.remove_suffix(1);
    read_line(line, rows);
  }

  std::ranges::stable_sort(rows, {}, [](const RateRow& row) { return *currency_index(row.code); });
  return rows;
}
