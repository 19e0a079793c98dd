#pragma once
// A rate sheet laid out like the bank's daily download, for tests and benchmarks: a byte-order
// mark, CRLF line endings, a header of 21 columns, then one row per currency of 21 fields and a
// trailing comma. Field 13 is the spot selling rate; some currencies quote cash only and carry
// zero spot rates, as the bank's sheet does. With it, the rows the program reads from it, so
// that every test expects the same rows.

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rates/currencies.h"
#include "rates/records.h"

namespace bank_sheet {

struct Quote {
  std::string_view code;
  std::string_view cash_buying;
  std::string_view spot_buying;
  std::string_view cash_selling;
  std::string_view spot_selling;
};

// In the bank's order. USD, JPY and EUR are the ones the program keeps.
inline constexpr std::array<Quote, 19> QUOTES{{
    {"USD", "31.88500", "32.21000", "32.55500", "32.36000"},
    {"HKD", "3.96300", "4.08700", "4.16700", "4.15700"},
    {"GBP", "39.65000", "40.52000", "41.77000", "41.02000"},
    {"AUD", "20.44000", "20.68000", "21.22000", "20.91000"},
    {"CAD", "22.78000", "23.10000", "23.69000", "23.36000"},
    {"SGD", "23.41000", "23.93000", "24.33000", "24.14000"},
    {"CHF", "35.66000", "36.37000", "36.86000", "36.63000"},
    {"JPY", "0.20330", "0.20960", "0.21610", "0.21460"},
    {"ZAR", "0.00000", "1.68000", "0.00000", "1.78000"},
    {"SEK", "2.60000", "2.99000", "3.12000", "3.09000"},
    {"NZD", "18.38000", "18.71000", "19.23000", "18.96000"},
    {"THB", "0.81590", "0.90450", "1.00590", "0.94750"},
    {"PHP", "0.50220", "0.00000", "0.63420", "0.00000"},
    {"IDR", "0.00167", "0.00000", "0.00237", "0.00000"},
    {"EUR", "34.55000", "35.22000", "35.89000", "35.62000"},
    {"KRW", "0.02112", "0.00000", "0.02502", "0.00000"},
    {"VND", "0.00105", "0.00000", "0.00145", "0.00000"},
    {"MYR", "5.88900", "0.00000", "7.51900", "0.00000"},
    {"CNY", "4.36300", "4.44500", "4.52500", "4.49500"},
}};

// Every currency the program shows has its quote here, so a sheet made of QUOTES has its row.
constexpr bool quotes_every_currency() {
  return std::ranges::all_of(rates::CURRENCIES, [](const rates::Currency& currency) {
    return std::ranges::any_of(QUOTES,
                               [&](const Quote& quote) { return quote.code == currency.code; });
  });
}
static_assert(quotes_every_currency(), "add the bank's quote of each currency of CURRENCIES");

inline constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

inline constexpr std::string_view HEADER =
    "幣別,匯率,現金,即期,遠期10天,遠期30天,遠期60天,遠期90天,遠期120天,遠期150天,遠期180天,"
    "匯率,現金,即期,遠期10天,遠期30天,遠期60天,遠期90天,遠期120天,遠期150天,遠期180天";

// One data line with its CRLF: code, the buying side (label, cash, spot, seven forward terms
// quoted at the spot rate), the selling side likewise, then the trailing comma.
inline void append_row(std::string& sheet, const Quote& quote) {
  const auto side = [&](std::string_view label, std::string_view cash, std::string_view spot) {
    sheet.append(label).append(",").append(cash).append(",").append(spot);
    for (int term = 0; term < 7; ++term) sheet.append(",").append(spot);
  };
  sheet.append(quote.code).append(",");
  side("本行買入", quote.cash_buying, quote.spot_buying);
  sheet.append(",");
  side("本行賣出", quote.cash_selling, quote.spot_selling);
  sheet.append(",\r\n");
}

// QUOTES with the spot selling rate of `code` set to `spot_selling` (which must outlive it).
inline std::array<Quote, QUOTES.size()> quotes_selling(std::string_view code,
                                                       std::string_view spot_selling) {
  std::array<Quote, QUOTES.size()> quotes = QUOTES;
  for (Quote& quote : quotes) {
    if (quote.code == code) quote.spot_selling = spot_selling;
  }
  return quotes;
}

// The sheet of `quotes`, each once, in their order.
inline std::string sheet_of(std::span<const Quote> quotes) {
  std::string sheet;
  sheet.append(BYTE_ORDER_MARK).append(HEADER).append("\r\n");
  for (const Quote& quote : quotes) append_row(sheet, quote);
  return sheet;
}

// The sheet with every currency once, or, with `min_bytes`, the rows repeated in the bank's
// order until the sheet holds at least that many bytes.
inline std::string make(std::size_t min_bytes = 0) {
  std::string sheet;
  sheet.reserve(min_bytes + 4096);
  sheet.append(BYTE_ORDER_MARK).append(HEADER).append("\r\n");
  do {
    for (const Quote& quote : QUOTES) append_row(sheet, quote);
  } while (sheet.size() < min_bytes);
  return sheet;
}

// The rows the program makes of each currency it shows, at `rate`. Their codes, names and order
// are written out here once rather than derived from CURRENCIES, so that the parser's tests
// check the code instead of restating it.
inline rates::RateRow usd(double rate) { return {"USD", "美元", rate}; }
inline rates::RateRow jpy(double rate) { return {"JPY", "日幣", rate}; }
inline rates::RateRow eur(double rate) { return {"EUR", "歐元", rate}; }

// The rows parse_rate_sheet reads from make(): the spot selling rates of QUOTES, in the order of
// the rows on screen.
inline std::vector<rates::RateRow> expected_rows() { return {usd(32.36), jpy(0.2146), eur(35.62)}; }

}  // namespace bank_sheet
