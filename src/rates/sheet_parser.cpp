#include "rates/sheet_parser.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "rates/currencies.h"
#include "rates/number_reader.h"
#include "rates/white_space.h"

namespace rates {
namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::size_t RATE_FIELD = 13;

// The text of `text` before its first line feed and the rest after it; none when it holds no
// line feed. Lines are long and many, so memchr does the search.
struct Split {
  std::string_view head;
  std::string_view rest;
};

std::optional<Split> split_line(std::string_view text) {
  const void* found = std::memchr(text.data(), '\n', text.size());
  if (found == nullptr) return std::nullopt;
  const auto head_size = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
  return Split{text.substr(0, head_size), text.substr(head_size + 1)};
}

// A line's fields are found by walking its bytes: they are a few bytes long, too short for a
// library search to pay, and the walk stops at the rate field.
//
// Field 0 of a line and where field 1 starts; none when the line has one field only.
struct LineStart {
  std::string_view code;
  const char* after_code;  // just past the comma that ends the code field
};

std::optional<LineStart> code_field(std::string_view line) {
  const char* at = line.data();
  const char* const end = at + line.size();
  while (at != end && *at != ',') ++at;
  if (at == end) return std::nullopt;
  return LineStart{std::string_view(line.data(), static_cast<std::size_t>(at - line.data())),
                   at + 1};
}

// Field RATE_FIELD of a line, given where field 1 starts and where the line ends; none when the
// line has fewer fields.
std::optional<std::string_view> rate_field(const char* at, const char* end) {
  for (std::size_t field = 1; field < RATE_FIELD; ++field) {
    while (at != end && *at != ',') ++at;
    if (at == end) return std::nullopt;
    ++at;
  }
  const char* const start = at;
  while (at != end && *at != ',') ++at;
  return std::string_view(start, static_cast<std::size_t>(at - start));
}

// `field` without White_Space at its ends. Most fields start and end with a printable ASCII
// character, which no White_Space character starts or ends with, so those need no look.
std::string_view trim(std::string_view field) {
  const auto printable = [](char c) { return c > ' ' && c < '\x7F'; };
  if (!field.empty() && printable(field.front()) && printable(field.back())) return field;
  return trim_white_space(field);
}

using RowsByCurrency = std::array<std::vector<RateRow>, CURRENCIES.size()>;

// Appends the row of one data line (line ending removed) when it is one of ours. The code is
// checked first because most lines of a sheet are other currencies and need no further look.
void read_line(std::string_view line, RowsByCurrency& rows) {
  const std::optional<LineStart> start = code_field(line);
  if (!start) return;  // one field only
  const std::string_view code = trim(start->code);
  const std::optional<std::size_t> index = currency_index(code);
  if (!index) return;
  const std::optional<std::string_view> field =
      rate_field(start->after_code, line.data() + line.size());
  if (!field) return;
  const std::optional<double> rate = read_number(trim(*field));
  if (!rate) return;
  rows[*index].push_back(RateRow{std::string(code), std::string(CURRENCIES[*index].name), *rate});
}

}  // namespace

std::vector<RateRow> parse_rate_sheet(std::string_view sheet) {
  while (sheet.starts_with(BYTE_ORDER_MARK)) sheet.remove_prefix(BYTE_ORDER_MARK.size());

  // One list per currency, joined in CURRENCIES order at the end: a stable sort by code
  // position without comparing codes again.
  RowsByCurrency by_currency;
  bool header = true;
  // A line feed at the very end closes the last line; it does not open an empty one.
  while (!sheet.empty()) {
    std::string_view line = sheet;
    if (const std::optional<Split> split = split_line(sheet)) {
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
    read_line(line, by_currency);
  }

  std::vector<RateRow> rows;
  std::size_t count = 0;
  for (const std::vector<RateRow>& some : by_currency) count += some.size();
  rows.reserve(count);
  for (std::vector<RateRow>& some : by_currency) std::ranges::move(some, std::back_inserter(rows));
  return rows;
}

}  // namespace rates
