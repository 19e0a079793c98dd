// parse_rate_sheet against a plain getline/stringstream/strtod reader of the same rules, on a
// sheet laid out like the bank's, as large as a download may be. Both report bytes per second,
// so the ratio is read off one run.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "rates/currencies.h"
#include "rates/sheet_parser.h"
#include "support/bank_sheet.h"

using namespace rates;

namespace {

constexpr std::size_t SHEET_BYTES = std::size_t{10} * 1024 * 1024;

// Built on the first call and kept for the whole run, so both large benchmarks read the same
// bytes. They fetch it before their timing loops, which keeps the building out of the figures.
const std::string& large_sheet() {
  static const std::string sheet = bank_sheet::make(SHEET_BYTES);
  return sheet;
}

// ASCII white space only: the bank's sheet has no other, and this is the reader one would
// write first.
std::string trim_ascii(const std::string& field) {
  // For " USD " first is 1 and the last kept position 3, so substr takes 3 - 1 + 1 = 3 characters.
  // A blank field has no first position and returns early as empty.
  const auto first = field.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return {};
  return field.substr(first, field.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

std::vector<RateRow> reference_parse(const std::string& text) {
  std::string body = text;
  // rfind from position 0 tests only the start of the text, so no search runs through the whole
  // sheet. The loop drops repeated marks too.
  while (body.rfind(bank_sheet::BYTE_ORDER_MARK, 0) == 0)
    body.erase(0, bank_sheet::BYTE_ORDER_MARK.size());
  std::istringstream lines(body);
  std::string line;
  std::getline(lines, line);  // header
  std::vector<RateRow> rows;
  while (std::getline(lines, line)) {
    // getline splits at the line feed only, so a CRLF line still ends in a carriage return.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::stringstream fields(line);
    std::vector<std::string> parts;
    std::string field;
    while (std::getline(fields, field, ',')) parts.push_back(field);
    // The rate is the 14th field, index 13. A line ending right after its 13th comma yields only
    // 13 parts and is dropped here.
    if (parts.size() < 14) continue;
    const std::string code = trim_ascii(parts[0]);
    const auto index = currency_index(code);
    if (!index) continue;
    const std::string rate_text = trim_ascii(parts[13]);
    if (rate_text.empty()) continue;
    char* end = nullptr;
    const double rate = std::strtod(rate_text.c_str(), &end);
    // strtod stops at the first character it cannot use: "31.5x" ends after 4 of 5 characters, so
    // the row is skipped rather than read as 31.5.
    if (end != rate_text.c_str() + rate_text.size()) continue;
    rows.push_back(RateRow{code, std::string(CURRENCIES[*index].name), rate});
  }
  // Rows follow the order of the currency table, and repeated codes keep their sheet order. The
  // unchecked dereference holds because only codes with an index were pushed.
  std::stable_sort(rows.begin(), rows.end(), [](const RateRow& a, const RateRow& b) {
    return *currency_index(a.code) < *currency_index(b.code);
  });
  return rows;
}

void check_same_rows(benchmark::State& state, const std::vector<RateRow>& rows) {
  static const std::vector<RateRow> expected = parse_rate_sheet(large_sheet());
  if (rows != expected) state.SkipWithError("the two parsers disagree on the sheet");
}

void BM_parse_rate_sheet(benchmark::State& state) {
  const std::string& sheet = large_sheet();
  std::size_t kept = 0;
  for (auto _ : state) {
    std::vector<RateRow> rows = parse_rate_sheet(sheet);
    kept = rows.size();
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sheet.size()));
  state.counters["rows"] = static_cast<double>(kept);
}

void BM_reference_parse(benchmark::State& state) {
  const std::string& sheet = large_sheet();
  // Compared before the loop, so it is not timed; on a mismatch the benchmark reports an error
  // instead of a speed.
  check_same_rows(state, reference_parse(sheet));
  for (auto _ : state) {
    std::vector<RateRow> rows = reference_parse(sheet);
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sheet.size()));
}

// The sheet as it is actually downloaded: 19 rows.
void BM_parse_rate_sheet_daily(benchmark::State& state) {
  const std::string sheet = bank_sheet::make();
  for (auto _ : state) {
    std::vector<RateRow> rows = parse_rate_sheet(sheet);
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sheet.size()));
}

}  // namespace

BENCHMARK(BM_parse_rate_sheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_reference_parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parse_rate_sheet_daily)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
